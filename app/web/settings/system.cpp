// Desktop only: how Brivel starts with the computer and what closing its window does.
#include "app/core/reactive.hpp"
#include "app/core/store.hpp"
#include "app/web/settings/sections.hpp"

namespace app::web::settings {

namespace {

bool stored_start_minimized() { return store().voice.with([](const VoicePrefs& p) { return p.start_minimized; }); }
bool stored_close_to_tray() { return store().voice.with([](const VoicePrefs& p) { return p.close_to_tray; }); }

}  // namespace

void system_section(const El& body) {
    // The login entry is the shell's: read again each time the section is built, off until it answers.
    const rx::Signal<bool> autostart = rx::create_signal(false);
    load_autostart(autostart);

    dom::append_child(body, switch_row(
                                "settings.system.autostart", {}, [autostart] { return autostart.get(); },
                                [autostart](bool on) {
                                    send_launch(on, store().voice.get_untracked().start_minimized, autostart);
                                }));
    dom::append_child(body, switch_row("settings.system.minimized", "settings.system.minimized_hint",
                                       stored_start_minimized, [autostart](bool on) {
                                           store().voice.update([on](VoicePrefs& p) { p.start_minimized = on; });
                                           save_voice_prefs();
                                           // Without the login entry the marker waits for the next
                                           // change of the autostart switch.
                                           if (autostart.get_untracked()) send_launch(true, on, autostart);
                                       }));
    dom::append_child(body, switch_row("settings.system.tray", "settings.system.tray_hint", stored_close_to_tray,
                                       [](bool on) {
                                           store().voice.update([on](VoicePrefs& p) { p.close_to_tray = on; });
                                           save_voice_prefs();
                                           send_close_to_tray(on);
                                       }));
}

}  // namespace app::web::settings
