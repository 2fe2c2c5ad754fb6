// The shell's components, each a plugin that the program registers in the order it chooses. Their
// work lies with the technology that does it (shell/dbus, shell/gtk, ...); the program sees only this.
#pragma once

#include "shell/app.hpp"
#include "shell/core/result.hpp"
#include "shell/core/shortcut.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One running instance per session. A later launch hands its arguments and working directory to
// the first instance's callback and ends with exit code 0 while the application is built, before
// the display is opened (so also where it could open none).
using SecondInstanceCallback = std::function<void(AppHandle app, std::vector<std::string> args, std::string cwd)>;
std::unique_ptr<Plugin> single_instance_guard(SecondInstanceCallback on_second_instance);

// Settings of the services whose work is reached through the program's own commands.
struct UpdaterState {
    nlohmann::ordered_json settings;  // "endpoints", "pubkey"
};
struct AutostartState {
    std::vector<std::string> args;  // arguments of the login autostart entry
};

// The desktop services behind the program's commands. Each plugin below registers its service as
// managed state, where the commands look it up; an application without the plugin has none.

// Desktop notifications (desktop_notifier).
struct NotificationService {
    // Shows a notification with this title and body, all else at the notification server's
    // defaults. Any thread; does not wait for the server, whose answer is not reported.
    std::function<void(const std::string& title, const std::string& body)> show;
};

// Links (url_opener).
struct UrlOpener {
    // Hands the URI to the desktop's default handler for it. Any thread; false when it could not.
    std::function<bool(const std::string& uri)> open;
};

// The login autostart entry (login_autostart): starts this program, with the arguments given to
// the plugin, when the user logs in.
struct LoginAutostart {
    std::function<bool()> enable;                     // false when the entry cannot be written
    std::function<bool()> disable;                    // false when an entry stays behind
    std::function<std::optional<bool>()> is_enabled;  // none when the entry cannot be read
};

// Global shortcuts (global_shortcut_service): key combinations that reach the program whichever
// window has the focus, another program's included. The keybinds and the overlay's own shortcut
// both go through it, each keeping its own list of what it registered. On a Wayland session whose
// desktop portal offers global shortcuts they are the portal's, which binds them, or not, as the
// desktop and its user decide; elsewhere they are key grabs on the X server.
struct GlobalShortcuts {
    using Handler = std::function<void(ShortcutState)>;
    // Main thread only. Fails for a shortcut that is held already, by this program or another one,
    // for one the portal did not bind, and for every shortcut when there is neither a portal nor an
    // X server to ask.
    std::function<Result<bool>(const Shortcut&)> register_shortcut;
    // Main thread only. register_shortcut for each of them in turn, one answer each in their order
    // (a repeat of an earlier one fails), with one wait for the X server or the portal for the whole list.
    std::function<std::vector<Result<bool>>(const std::vector<Shortcut>&)> register_shortcuts;
    // Main thread only. Releases every one of them; fails when one was not registered here (the
    // others are released all the same).
    std::function<Result<bool>(const std::vector<Shortcut>&)> unregister_shortcuts;
    // Any thread; each holds the handler table's own lock for itself alone. The handler filed under
    // a shortcut's id runs on the main thread, once on every press and once on every release, and
    // must not wait there; a key held down is one press, however long the keyboard repeats it.
    std::function<void(std::uint32_t id, Handler handler)> insert_handler;
    std::function<void(std::uint32_t id)> remove_handler;
};

// Sends `payload` as the event `event` to the listeners of every page. Any thread; delivery
// happens on the main thread, and a page that does not listen gets nothing.
void emit_to_pages(const AppHandle& app, std::string_view event, const nlohmann::json& payload);

std::unique_ptr<Plugin> app_updater();
std::unique_ptr<Plugin> global_shortcut_service();
std::unique_ptr<Plugin> login_autostart(std::vector<std::string> args);
std::unique_ptr<Plugin> desktop_notifier();
std::unique_ptr<Plugin> url_opener();

// Remembers where windows were: reads the geometry file at start, applies it to each window as it
// is created, and writes it back when the application exits.
struct GeometryStoreSettings {
    std::string file_name = ".window-state.json";
    std::vector<std::string> denylist;  // labels whose geometry is neither saved nor restored
};

// Aspects restored: size, position, maximized, fullscreen. Visibility and decorations are written
// (the file keeps all ten keys) but never applied. The file holds the windows of the application's
// configuration less the denylist, each as it was last seen on screen; a window closed for good is
// written as it was when it closed.
std::unique_ptr<Plugin> window_geometry_store(GeometryStoreSettings settings);

}  // namespace shell
