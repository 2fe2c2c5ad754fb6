// A tray icon as a StatusNotifierItem on the session bus, with its menu over com.canonical.dbusmenu
// (libdbusmenu-glib's server). The item registers with org.kde.StatusNotifierWatcher, and again
// whenever a watcher appears later (a panel restarting, a desktop starting after the program).
#pragma once

#include "shell/tray.hpp"

#include <functional>
#include <memory>

namespace shell::dbus {

// Told on the main thread whenever a watcher takes the item (true) or the watcher goes away or
// refuses it (false): where none has it, the desktop needs another way to show the icon.
using HostedCallback = std::function<void(bool hosted)>;

// Main thread. Without a session bus the item exists but is never hosted.
std::unique_ptr<TrayPresentation> status_notifier_item(TrayIcon& icon, HostedCallback on_hosted);

}  // namespace shell::dbus
