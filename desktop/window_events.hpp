// What window events do, and the one way the program brings its main window forward.
#pragma once

#include "shell/app.hpp"

#include <string_view>

namespace desktop {

enum class CloseAction {
    exit_program,     // the main window without close-to-tray: the program ends with 0
    hide_to_tray,     // the main window with close-to-tray: hidden, the program keeps running
    keep_and_lock,    // the overlay never closes; it is locked instead
    close,            // any other window closes as asked
};

CloseAction close_action(std::string_view label, bool close_to_tray);

void on_window_event(shell::Window& window, shell::WindowEvent& event);

// Unminimizes, shows and focuses "main", each posted to the main thread; nothing when it is missing.
void show_main_window(const shell::AppHandle& app);

}  // namespace desktop
