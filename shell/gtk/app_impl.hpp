// The application object behind AppHandle. Private to the GTK shell.
#pragma once

#include "shell/core/command.hpp"
#include "shell/gtk/app.hpp"
#include "shell/gtk/window.hpp"

#include <glib.h>

#include <mutex>

namespace shell {

class App : public std::enable_shared_from_this<App> {
public:
    AppContext context;
    std::shared_ptr<StateRegistry> state;
    std::vector<std::unique_ptr<Plugin>> plugins;
    CommandHandler command_handler;
    SetupHook setup;
    WindowEventHandler window_event;

    AppHandle handle() { return AppHandle(shared_from_this()); }

    // The shell's list of windows; guarded because lookups come from any thread.
    std::mutex windows_mutex;
    std::vector<std::shared_ptr<Window>> windows;

    GMainLoop* loop = nullptr;
    int exit_code = 0;
    bool exiting = false;

    void dispatch_window_event(Window& window, WindowEvent& event);
    void remove_window(Window& window);
    void handle_command(CommandRequest request);
};

}  // namespace shell
