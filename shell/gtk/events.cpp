/*
 * Routes events to windows: picks the windows by label, checks event names, and serializes the
 * payload once before handing the same text to each window.
 */
#include "shell/events.hpp"

#include <algorithm>

namespace shell {

std::vector<std::shared_ptr<Window>> webviews_for_target(const AppHandle& app, std::optional<std::string_view> label) {
    auto windows = app.windows();
    // With a label, only the windows carrying it stay; no match gives an empty list.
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
    // Invalid UTF-8 in strings is replaced instead of making dump throw.
    std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    for (const auto& window : windows) window->deliver_event(event, text);
}

}  // namespace shell
