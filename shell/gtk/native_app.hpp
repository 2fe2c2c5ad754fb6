// The application on GTK: its windows, the program's handlers and the GLib main loop. Private to
// the GTK side of the shell.
#pragma once

#include "shell/app.hpp"
#include "shell/core/command.hpp"

#include <glib.h>

#include <functional>
#include <mutex>

namespace shell {

class NativeWindow;

class NativeApp final : public App {
public:
    std::shared_ptr<Window> get_window(std::string_view label) const override;
    std::vector<std::shared_ptr<Window>> windows() const override;
    std::shared_ptr<Window> create_window(const WindowConfig& config) override;
    void exit(int code) override;

    std::vector<std::unique_ptr<Plugin>> plugins;
    CommandHandler command_handler;
    SetupHook setup;
    WindowEventHandler window_event;

    // Main thread only.
    GMainLoop* loop = nullptr;
    int exit_code = 0;
    bool exiting = false;

    void dispatch_window_event(Window& window, WindowEvent& event);
    // A window closed for good leaves the list; the components see it one last time first.
    void remove_window(Window& window);
    void handle_command(CommandRequest request);

private:
    // Guarded because lookups come from any thread.
    mutable std::mutex windows_mutex_;
    std::vector<std::shared_ptr<Window>> windows_;
};

// Every window and application of this build is the GTK one.
inline NativeApp& native(App& app) { return static_cast<NativeApp&>(app); }

// Start-up work that the first view of the page need not wait for (main thread only). It runs once
// a page has sent its first command, which the client does as it mounts its view, and the main
// loop has nothing more urgent; or, for a page that never gets that far, once the loop has run for
// a few seconds. From then on, work given here runs in place.
void after_first_view(std::function<void()> fn);
// Work that must wait for the first view but not for an idle loop: it runs as the first command
// comes (or when the few seconds are up), before that command is answered. Main thread only.
void at_first_view(std::function<void()> fn);
// A page's command has come: the work put off until the first view runs when the loop is idle.
void first_view_reached();

}  // namespace shell
