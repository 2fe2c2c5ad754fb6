// The German texts of the interface, by key, sorted by key (the build checks the order).
#include "app/core/i18n.hpp"

namespace app::i18n {

namespace {
// Keys are compared as raw bytes by string_view's less-than, so a prefix sorts before its longer
// forms, as settings.system.tray does before settings.system.tray_hint. Placeholder names such as
// keys, count and version must match the English entries, though their place in the sentence may
// move. Keys missing here, such as settings.title or settings.appearance.zoom_value, are taken
// from the English bundle by translate_in.
constexpr Entry german[] = {
    {"call.leave", "Anruf verlassen"},
    {"desktop.keybind_conflict", "{{ keys }} wird schon von einer anderen App verwendet — wähle eine andere Taste."},
    {"desktop.update_confirm.ok", "Neu starten und aktualisieren"},
    {"desktop.update_confirm.text", "Brivel startet zum Aktualisieren neu, dadurch endet dein Anruf."},
    {"desktop.update_confirm.title", "Jetzt aktualisieren?"},
    {"desktop.update_failed", "Das Update konnte nicht installiert werden. Brivel versucht es später noch einmal."},
    {"notify.files_one", "Hat eine Datei gesendet"},
    {"notify.files_other", "Hat {{ count }} Dateien gesendet"},
    {"overlay.deafen", "Ton aus"},
    {"overlay.dm", "Direktnachricht"},
    {"overlay.in_channel", "in {{ channel }}"},
    {"overlay.mute", "Stummschalten"},
    {"overlay.muted", "Stummgeschaltet"},
    {"overlay.open", "In Brivel öffnen"},
    {"overlay.undeafen", "Ton an"},
    {"overlay.unlocked", "Overlay entsperrt · zum Verschieben ziehen · {{ key }} oder Esc zum Zurückkehren"},
    {"overlay.unmute", "Stummschaltung aufheben"},
    {"presets.none_other", "Bei keiner anderen Voreinstellung sind alle Geräte verbunden."},
    {"presets.save_another", "Speichere eine weitere Voreinstellung, um zwischen ihnen zu wechseln."},
    {"settings.appearance.app_icon", "App-Symbol"},
    {"settings.appearance.zoom", "Zoomstufe"},
    {"settings.icon.candy", "Bonbon"},
    {"settings.icon.classic", "Klassisch"},
    {"settings.icon.crimson", "Karmesin"},
    {"settings.icon.forest", "Wald"},
    {"settings.icon.gold", "Gold"},
    {"settings.icon.inverted", "Invertiert"},
    {"settings.icon.midnight", "Mitternacht"},
    {"settings.icon.mint", "Minze"},
    {"settings.icon.ocean", "Ozean"},
    {"settings.icon.snow", "Schnee"},
    {"settings.icon.sunset", "Sonnenuntergang"},
    {"settings.notif.test", "Testbenachrichtigung senden"},
    {"settings.notif.test_body", "So sieht eine Benachrichtigung aus."},
    {"settings.overlay.unavailable", "Das Overlay ist unter Wayland nicht verfügbar. Linux lässt Apps nur unter X11 ein Fenster über Spielen halten."},
    {"settings.system.autostart", "Brivel beim Start des Computers öffnen"},
    {"settings.system.minimized", "Minimiert starten"},
    {"settings.system.minimized_hint", "Im Infobereich starten, ohne im Weg zu sein."},
    {"settings.system.startup_failed", "Die Starteinstellung konnte nicht geändert werden."},
    {"settings.system.tray", "In den Infobereich minimieren"},
    {"settings.system.tray_hint", "Beim Schließen des Fensters läuft Brivel im Infobereich weiter, damit Anrufe und Benachrichtigungen weitergehen."},
    {"shell.cancel", "Abbrechen"},
    {"shell.close", "Schließen"},
    {"shell.download", "Herunterladen"},
    {"shell.later", "Später"},
    {"shell.maximise", "Maximieren"},
    {"shell.minimise", "Minimieren"},
    {"shell.update", "Aktualisieren"},
    {"shell.update_out", "Brivel {{ version }} ist da."},
    {"shell.update_tip", "Brivel neu starten, um auf {{ version }} zu aktualisieren"},
    {"tray.open", "Brivel öffnen"},
    {"tray.quit", "Brivel beenden"},
    {"tray.unread_one", "Brivel — 1 ungelesene Erwähnung"},
    {"tray.unread_other", "Brivel — {{ count }} ungelesene Erwähnungen"},
    {"users.unknown", "Unbekannter Benutzer"},
};
// The check runs at compile time. Strict less-than between neighbours rejects both a key out of
// order and a repeated key, and lookup's binary search depends on exactly this order.
static_assert(sorted_by_key(german), "keep the German bundle sorted by key, each key once");
}  // namespace

// The array is a constant with static storage in this unit, so the span handed out stays valid for
// the whole run.
Bundle german_bundle() { return german; }

}  // namespace app::i18n
