#include "desktop/system_commands.hpp"

#include "bridge/names.hpp"
#include "desktop/command_table.hpp"
#include "desktop/commands.hpp"
#include "desktop/setup.hpp"
#include "desktop/state.hpp"
#include "shell/services.hpp"
#include "shell/window.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace desktop {

double clamp_zoom(double factor) {
    if (factor < 0.5) return 0.5;
    if (factor > 2.0) return 2.0;
    return factor;
}

bool is_web_link(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

namespace {

// The marker is an empty file whose presence alone counts. Neither a link nor a pipe put in its
// place is followed or waited on.
bool write_marker(const std::filesystem::path& marker) {
    std::error_code error;
    std::filesystem::create_directories(marker.parent_path(), error);  // mode 0777 less the umask
    if (error) return false;
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) return false;
    return ::close(fd) == 0;
}

}  // namespace

// The notification goes out whatever the window does; the attention request only when the user is
// elsewhere, since a focused window needs no drawing to.
CommandAnswer Notify::run(const App& app, Notify& command) {
    if (auto* notifications = app.try_managed_state<shell::NotificationService>())
        notifications->show(command.title, command.body);
    if (command.flash.value_or(true))
        if (auto main = app.get_window(bridge::window::main); main && !main->is_focused()) main->request_attention();
    return CommandAnswer::success(nullptr);
}

// Only web links leave the program: a page must not make the desktop open files or run other
// schemes' handlers.
CommandAnswer OpenUrl::run(const App& app, OpenUrl& command) {
    if (is_web_link(command.url))
        if (auto* opener = app.try_managed_state<shell::UrlOpener>()) opener->open(command.url);
    return CommandAnswer::success(nullptr);
}

// Zooms the main window's page whichever window asked: the overlay sends the user's zoom too.
CommandAnswer SetZoom::run(const App& app, SetZoom& command) {
    if (auto main = app.get_window(bridge::window::main)) main->set_zoom(clamp_zoom(command.factor));
    return CommandAnswer::success(nullptr);
}

// The marker is touched only once the autostart entry is as asked: a false answer leaves both the
// way they were before, as far as the entry allows.
CommandAnswer SetLaunch::run(const App& app, SetLaunch& command) {
    auto* autostart = app.try_managed_state<shell::LoginAutostart>();
    bool changed = autostart && (command.autostart ? autostart->enable() : autostart->disable());
    if (!changed) return CommandAnswer::success(false);
    auto marker = start_minimized_marker(app);
    if (!marker) return CommandAnswer::success(false);
    if (command.minimized) return CommandAnswer::success(write_marker(*marker));
    // Usually there is none to remove, so a failure here is no failure of the command.
    ::unlink(marker->c_str());
    return CommandAnswer::success(true);
}

CommandAnswer GetAutostart::run(const App& app, GetAutostart&) {
    auto* autostart = app.try_managed_state<shell::LoginAutostart>();
    return CommandAnswer::success(autostart ? autostart->is_enabled().value_or(false) : false);
}

CommandAnswer SetCloseToTray::run(const App&, CloseToTray& state, SetCloseToTray& command) {
    state.on.store(command.on, std::memory_order_relaxed);
    return CommandAnswer::success(nullptr);
}

}  // namespace desktop
