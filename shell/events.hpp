// Events from the shell to pages.
#pragma once

#include "shell/app.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The windows an event is for: every window, or those with one label.
std::vector<std::shared_ptr<Window>> webviews_for_target(const AppHandle& app, std::optional<std::string_view> label);

// Delivers `payload` to the listeners of `event` in the pages of `windows`; a page that does not
// listen to that event receives nothing. Any thread; delivery happens on the main thread.
void emit_to_webviews(const std::vector<std::shared_ptr<Window>>& windows, std::string_view event,
                      const nlohmann::json& payload);

// Event names are limited to what a page can subscribe to: letters, digits, "-", "/", ":" and "_".
bool check_event_name(std::string_view event);

}  // namespace shell
