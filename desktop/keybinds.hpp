// Global keybinds: what a press or release of a registered keybind does.
#pragma once

#include "shell/app.hpp"
#include "shell/core/shortcut.hpp"

#include <string>
#include <string_view>

namespace desktop {

// The one action the shell carries out itself; compared byte for byte, so any other spelling is an
// ordinary action for the page.
inline constexpr std::string_view toggle_window_action = "toggle_window";

// The global-shortcut service's handler, run on the main thread for every press and every release;
// it waits for nothing. "toggle_window" acts on a press only, once the toolkit has caught up with
// the display server, and is never sent; every other action reaches every page as the event
// "keybind" {"action", "down"}.
void on_keybind(const shell::AppHandle& app, const std::string& action, shell::ShortcutState state);

// Hides the main window when it is visible and has the focus; otherwise unminimizes, shows and
// focuses it.
void toggle_main_window(const shell::AppHandle& app);

}  // namespace desktop
