#include "shell/gtk/page_bridge.hpp"

#include "shell/core/asset_server.hpp"
#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/builtin_commands.hpp"
#include "shell/gtk/scheme.hpp"
#include "shell/gtk/test_probe.hpp"

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <random>

namespace shell {
namespace {

constexpr const char* handler_name = "brivel";
// Far above any real call (the largest, an application icon, is 65,536 numbers in about 260 KB)
// and far below what would strain the shell.
constexpr std::size_t max_message_bytes = 4 * 1024 * 1024;
constexpr int max_nesting = 32;

std::string fill_placeholder(std::string text, std::string_view placeholder, const std::string& json_text) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + json_text.size()))
        text.replace(at, placeholder.size(), json_text);
    return text;
}

std::string new_token() {
    std::random_device random;  // the kernel's generator
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 8; ++i) {
        auto word = random();
        for (int j = 0; j < 4; ++j, word >>= 4) token += hex[word & 15];
    }
    return token;
}

bool is_own_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    std::string_view address = uri ? uri : "";
    std::string prefix = std::string(asset_origin) + "/";
    return address.starts_with(prefix);
}

// Counts brackets outside strings: a cheap bound before the parser recurses.
bool nesting_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

void refuse(const Window& window, std::string_view why) {
    std::fprintf(stderr, "brivel: refused a command message in window \"%s\": %.*s\n", window.label().c_str(),
                 static_cast<int>(why.size()), why.data());
}

struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

void send_reply(PendingReply pending, const CommandAnswer& answer) {
    if (answer.ok) {
        std::string text = answer.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        JSCValue* value = jsc_value_new_string(pending.context, text.c_str());
        webkit_script_message_reply_return_value(pending.reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(pending.reply, answer.error.c_str());
    }
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
}

std::function<void(CommandAnswer)> responder(WebKitScriptMessageReply* reply, JSCValue* message) {
    PendingReply pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [pending, answered](CommandAnswer answer) {
        if (answered->exchange(true)) return;
        post_to_main_thread([pending, answer = std::move(answer)] { send_reply(pending, answer); });
    };
}

gboolean on_command_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) {
    auto* window = static_cast<Window*>(data);
    auto app = window->app();
    auto respond = responder(reply, message);
    auto reject = [&](std::string_view why, std::string answer) {
        refuse(*window, why);
        respond(CommandAnswer::failure(std::move(answer)));
        return TRUE;
    };
    if (!app || !window->web_view()) return reject("the window is gone", "the window is gone");
    // Only the application's own page, in the top frame, may call anything.
    if (!is_own_page(window->web_view())) return reject("the page is not the application's", "command refused");
    if (!jsc_value_is_string(message)) return reject("not a command message", "command refused");

    char* raw = jsc_value_to_string(message);
    std::string text(raw ? raw : "");
    g_free(raw);
    if (text.size() > max_message_bytes) return reject("too large", "command refused: arguments larger than 4 MiB");
    if (!nesting_within(text, max_nesting))
        return reject("nested too deeply", "command refused: arguments nested deeper than 32 levels");
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("token") || parsed["token"] != window->page.token)
        return reject("not sent by the page object of the top frame", "command refused");
    if (!parsed.contains("cmd") || !parsed["cmd"].is_string()) return reject("no command name", "command refused");

    CommandBody body = nlohmann::json::object();
    if (auto bytes = parsed.find("bytes"); bytes != parsed.end()) {
        if (!bytes->is_string()) return reject("malformed byte body", "command refused");
        gsize length = 0;
        guchar* decoded = g_base64_decode(bytes->get_ref<const std::string&>().c_str(), &length);
        body = std::vector<std::uint8_t>(decoded, decoded + length);
        g_free(decoded);
    } else if (auto args = parsed.find("args"); args != parsed.end()) {
        body = std::move(*args);
    }
    CommandRequest request{parsed["cmd"].get<std::string>(), std::move(body), window->label(), respond};

    if (request.name.starts_with("plugin:")) {
        if (auto refusal = check_builtin_command(app->context.permissions, request.name, window->label(), true)) {
            respond(CommandAnswer::failure(*refusal));
            return TRUE;
        }
        run_builtin_command(app->handle(), *window, std::move(request));
        return TRUE;
    }
    app->handle_command(std::move(request));
    return TRUE;
}

// The origins the page's policy lets it embed as frames ("frame-src"), each with a trailing "/".
std::vector<std::string> frame_origins(std::string_view policy) {
    std::vector<std::string> origins;
    for (std::size_t start = 0; start < policy.size();) {
        std::size_t end = policy.find(';', start);
        std::string_view directive = policy.substr(start, end == std::string_view::npos ? end : end - start);
        while (directive.starts_with(' ')) directive.remove_prefix(1);
        if (directive.starts_with("frame-src ")) {
            directive.remove_prefix(10);
            for (std::size_t at = 0; at < directive.size();) {
                std::size_t blank = directive.find(' ', at);
                std::string_view source = directive.substr(at, blank == std::string_view::npos ? blank : blank - at);
                if (source.starts_with("https://")) origins.push_back(std::string(source) + "/");
                if (blank == std::string_view::npos) break;
                at = blank + 1;
            }
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return origins;
}

// The window stays on the application's own page: anything else is for the user's browser, which
// the page reaches through its own commands. WebKit asks here for frames and the top document
// alike without telling them apart, so what may load besides the application's own origin is
// exactly what the page's policy lets it embed.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* window = static_cast<Window*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        refuse(*window, "a new window");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri.starts_with(std::string(asset_origin) + "/") || uri == "about:srcdoc" || uri == "about:blank")
        return FALSE;
    if (auto app = window->app()) {
        for (const auto& origin : frame_origins(app->context.config.content_security_policy))
            if (uri.starts_with(origin)) return FALSE;
    }
    refuse(*window, "a navigation away from the application");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document starts with no listeners; the old page's subscriptions went with it.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Window*>(data)->page.listeners.clear();
}

}  // namespace

WebKitWebView* create_web_view(App& app, Window& window) {
    window.page.token = new_token();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (const auto& script : app.context.page_api_scripts) {
        std::string source = fill_placeholder(script, "__BRIVEL_LABEL__", nlohmann::json(window.label()).dump());
        source = fill_placeholder(std::move(source), "__BRIVEL_TOKEN__", nlohmann::json(window.page.token).dump());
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
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &window);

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
