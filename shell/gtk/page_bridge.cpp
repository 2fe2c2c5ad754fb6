#include "shell/gtk/page_bridge.hpp"

#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/scheme.hpp"
#include "shell/gtk/test_probe.hpp"
#include "shell/page_api_js.hpp"

#include <webkit2/webkit2.h>

#include <atomic>

namespace shell {
namespace {

constexpr const char* handler_name = "brivel";

std::string page_script_for(std::string_view script, std::string_view label) {
    std::string text(script);
    static constexpr std::string_view placeholder = "__BRIVEL_LABEL__";
    if (auto at = text.find(placeholder); at != std::string::npos)
        text.replace(at, placeholder.size(), nlohmann::json(std::string(label)).dump());
    return text;
}

struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

void send_reply(PendingReply pending, const CommandAnswer& answer) {
    if (answer.ok) {
        std::string text = answer.value.dump();
        JSCValue* value = jsc_value_new_string(pending.context, text.c_str());
        webkit_script_message_reply_return_value(pending.reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(pending.reply, answer.error.c_str());
    }
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
}

gboolean on_command_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) {
    auto* window = static_cast<Window*>(data);
    PendingReply pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto respond = [pending, answered](CommandAnswer answer) {
        if (answered->exchange(true)) return;
        post_to_main_thread([pending, answer = std::move(answer)] { send_reply(pending, answer); });
    };

    if (!jsc_value_is_string(message)) {
        respond(CommandAnswer::failure("malformed command message"));
        return TRUE;
    }
    char* text = jsc_value_to_string(message);
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
        respond(CommandAnswer::failure("malformed command message"));
        return TRUE;
    }
    CommandRequest request{parsed["cmd"].get<std::string>(),
                           parsed.contains("args") ? std::move(parsed["args"]) : nlohmann::json::object(),
                           window->label(), respond};
    if (auto app = window->app()) app->handle_command(std::move(request));
    return TRUE;
}

}  // namespace

WebKitWebView* create_web_view(App& app, Window& window) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (const auto& script : app.context.page_api_scripts) {
        std::string source = page_script_for(script, window.label());
        WebKitUserScript* user_script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
        webkit_user_script_unref(user_script);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::brivel", G_CALLBACK(on_command_message), &window);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (test_probe_enabled()) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    return view;
}

void load_page(App&, Window& window) {
    webkit_web_view_load_uri(window.web_view(), asset_page_url(window.config().url).c_str());
}

}  // namespace shell
