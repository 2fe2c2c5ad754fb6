#include "shell/gtk/events.hpp"

#include "shell/glib/gobject_ptr.hpp"
#include "shell/gtk/native_window.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>

namespace shell {

std::vector<std::shared_ptr<Window>> webviews_for_target(const AppHandle& app, std::optional<std::string_view> label) {
    auto windows = app.windows();
    if (label) std::erase_if(windows, [&](const auto& w) { return w->label() != *label; });
    return windows;
}

bool check_event_name(std::string_view event) {
    return !event.empty() && std::all_of(event.begin(), event.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

void emit_to_webviews(const std::vector<std::shared_ptr<Window>>& windows, std::string_view event,
                      const nlohmann::json& payload) {
    std::string name(event);
    std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    post_to_main_thread([windows, name, text] {
        for (const auto& window : windows) {
            NativeWindow& target = native(*window);
            WebKitWebView* view = target.web_view();
            if (!view || !target.page().listeners.contains(name)) continue;
            // The name and the payload reach the page as string arguments of a fixed function
            // body: no event text ever becomes script source.
            // WebKit only reads the arguments, so the builder's floating result is sunk into an
            // owner of ours and released after the call: left floating, every event's name and
            // payload stayed in this process for good.
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
            g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(text.c_str()));
            glib::GVariantPtr args = glib::sink(g_variant_builder_end(&builder));
            webkit_web_view_call_async_javascript_function(
                view, "window.__BRIVEL_IPC__ && window.__BRIVEL_IPC__.dispatch(name, payload);", -1, args.get(),
                nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    });
}

}  // namespace shell
