// The page's side of the desktop shell: which environment the client runs in, the commands sent
// for the simple settings, keybinds, and the handlers of the main view's shell events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/store.hpp"

namespace app::web {

struct Environment {
    bool desktop = false;  // a shell's page object is there (desktop shell or mobile host)
    bool android = false;  // the user agent names Android
    std::string label;     // the window's label inside a shell, else ""
    // The desktop shell proper: title bar, tray, keybinds, zoom, overlay.
    bool desktop_only() const { return desktop && !android; }
};

// Read once, at the first call.
const Environment& environment();

// Sets the interface language ("tr", "de", anything else English) and, desktop only, sends the tray
// texts in it. The localisation context must exist already.
void send_tray_labels(std::string_view code);
void send_close_to_tray(bool on);
void send_zoom(std::uint16_t percent);
// Inside a shell: the shell's notification (no click action there). In a plain browser: a web
// notification when the permission is granted, whose click opens the channel.
void desktop_notify(const Notification& notification);
// Opens a web address ("http://", "https://") in the user's browser; other texts do nothing.
void open_link(std::string_view url);

// The settings' autostart switch shows `state`: the login autostart entry as the shell reports it.
// Both queue a task. load_autostart reads the entry (anything but true is off); send_launch changes
// the entry and the start-minimized marker and, on success only, sets `state` to `autostart`; a
// failure shows one notice and leaves `state` alone.
void load_autostart(rx::Signal<bool> state);
void send_launch(bool autostart, bool minimized, rx::Signal<bool> state);

// The user picked an interface language: remembered on this device and applied (tray texts too).
void choose_language(std::string_view code);

// Desktop only: sends the saved keybinds (and push to talk) to the shell, and shows one notice for
// the keys it could not register.
void sync_keybinds();

// The main view's handlers of "keybind" and "open_channel".
void on_keybind_event(const std::string& payload);
void on_open_channel(const std::string& payload);

// Reads the stored preferences into the store.
void load_preferences();
// Stores the synced settings locally (their upload to the server goes with the server's client).
void save_settings(Settings settings);
// Writes the device-local preferences as the store holds them.
void save_voice_prefs();
// The stored interface language, else the browser's.
std::string start_language_code();

// Starts the page's update checks where it looks for updates itself (see updates.cpp).
void schedule_update_checks();
void page_update_check();
void offer_update_install();
void install_pending_update();

}  // namespace app::web
