// The English texts of the interface, by key, sorted by key (the build checks the order).
// English is the fallback of the other languages: every key lives here first.
#include "app/core/i18n.hpp"

namespace app::i18n {

namespace {
// Both translate_in callers in i18n.cpp use this bundle as the fallback. A key missing from it and
// from the language's own bundle turns into an empty string. The section titles, such as
// settings.title and settings.system.title, and settings.appearance.zoom_value exist only here
// among the three bundles, so German and Turkish show them in English.
constexpr Entry english[] = {
    {"call.leave", "Leave call"},
    {"desktop.keybind_conflict", "Another app already uses {{ keys }} — pick a different key."},
    {"desktop.update_confirm.ok", "Restart and update"},
    {"desktop.update_confirm.text", "Brivel restarts to update, which ends your call."},
    {"desktop.update_confirm.title", "Update now?"},
    {"desktop.update_failed", "Couldn't install the update. Brivel will try again later."},
    {"notify.files_one", "Sent a file"},
    {"notify.files_other", "Sent {{ count }} files"},
    {"overlay.deafen", "Deafen"},
    {"overlay.dm", "Direct message"},
    {"overlay.in_channel", "in {{ channel }}"},
    {"overlay.mute", "Mute"},
    {"overlay.muted", "Muted"},
    {"overlay.open", "Open in Brivel"},
    {"overlay.undeafen", "Undeafen"},
    {"overlay.unlocked", "Overlay unlocked · drag to move · {{ key }} or Esc to go back"},
    {"overlay.unmute", "Unmute"},
    {"presets.none_other", "No other preset has all its devices connected."},
    {"presets.save_another", "Save another preset to switch between them."},
    {"settings.appearance.app_icon", "App icon"},
    {"settings.appearance.title", "Appearance"},
    {"settings.appearance.zoom", "Zoom level"},
    {"settings.appearance.zoom_value", "{{ percent }}%"},
    {"settings.icon.candy", "Candy"},
    {"settings.icon.classic", "Classic"},
    {"settings.icon.crimson", "Crimson"},
    {"settings.icon.forest", "Forest"},
    {"settings.icon.gold", "Gold"},
    {"settings.icon.inverted", "Inverted"},
    {"settings.icon.midnight", "Midnight"},
    {"settings.icon.mint", "Mint"},
    {"settings.icon.ocean", "Ocean"},
    {"settings.icon.snow", "Snow"},
    {"settings.icon.sunset", "Sunset"},
    {"settings.language.title", "Language"},
    {"settings.notif.test", "Send a test notification"},
    {"settings.notif.test_body", "This is what a notification looks like."},
    {"settings.notif.title", "Notifications"},
    {"settings.overlay.unavailable", "The overlay isn't available on Wayland. Linux only lets apps keep a window above games under X11."},
    {"settings.system.autostart", "Open Brivel when your computer starts"},
    {"settings.system.minimized", "Start minimized"},
    {"settings.system.minimized_hint", "Start in the tray, out of your way."},
    {"settings.system.startup_failed", "Couldn't change the startup setting."},
    {"settings.system.title", "System"},
    {"settings.system.tray", "Minimize to tray"},
    {"settings.system.tray_hint", "Closing the window keeps Brivel running in the tray, so calls and notifications carry on."},
    {"settings.title", "Settings"},
    {"shell.cancel", "Cancel"},
    {"shell.close", "Close"},
    {"shell.download", "Download"},
    {"shell.later", "Later"},
    {"shell.maximise", "Maximise"},
    {"shell.minimise", "Minimise"},
    {"shell.update", "Update"},
    {"shell.update_out", "Brivel {{ version }} is out."},
    {"shell.update_tip", "Restart Brivel to update to {{ version }}"},
    {"tray.open", "Open Brivel"},
    {"tray.quit", "Quit Brivel"},
    {"tray.unread_one", "Brivel — 1 unread mention"},
    {"tray.unread_other", "Brivel — {{ count }} unread mentions"},
    {"users.unknown", "Unknown user"},
};
// Evaluated by the compiler: any neighbouring pair that is not strictly ascending, including two
// equal keys, stops the build before lookup could miss an entry.
static_assert(sorted_by_key(english), "keep the English bundle sorted by key, each key once");
}  // namespace

// A span over the constant array; it points into static storage and needs no copy or ownership.
Bundle english_bundle() { return english; }

}  // namespace app::i18n
