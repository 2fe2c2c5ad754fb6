// How the main window looks: its zoom.
#include <optional>

#include "app/core/bridge_data.hpp"
#include "app/core/i18n.hpp"
#include "app/core/reactive.hpp"
#include "app/core/store.hpp"
#include "app/core/text.hpp"
#include "app/web/callbacks.hpp"
#include "app/web/settings/sections.hpp"
#include "app/web/view.hpp"

namespace app::web::settings {

namespace {

// Read through `with` rather than untracked, so the effect that shows the zoom runs again whenever
// the stored value changes.
std::uint16_t stored_zoom() { return store().voice.with([](const VoicePrefs& p) { return p.zoom; }); }

El zoom_control() {
    El select = dom::element("select", "setting-select");
    // The options are built once, from the zoom stored when the control is made and read without
    // tracking, so a later zoom change does not rebuild this list.
    for (const std::uint16_t percent : zoom_options(store().voice.get_untracked().zoom)) {
        El option = dom::element("option");
        const std::string value = decimal(percent);
        dom::set_attribute(option, "value", value);
        view::bind_text(option, [value] { return i18n::t("settings.appearance.zoom_value", {{"percent", value}}); });
        dom::append_child(select, option);
    }
    // Keeps the select on the stored zoom, including a change made somewhere other than this
    // control.
    rx::create_effect([select] { dom::set_string_property(select, "value", decimal(stored_zoom())); });
    on(select, "change", [select](JsRef) {
        const std::optional<std::uint16_t> percent = read_zoom_choice(dom::string_property(select, "value"));
        // A value that read_zoom_choice rejects leaves the store, the saved preferences and the
        // window untouched.
        if (!percent) return;
        // Stored first, then saved, then sent to the window, so what is saved always matches what
        // was applied.
        store().voice.update([&](VoicePrefs& p) { p.zoom = *percent; });
        save_voice_prefs();
        send_zoom(*percent);
    });
    return select;
}

}  // namespace

void appearance_section(const El& body) { dom::append_child(body, control_row("settings.appearance.zoom", zoom_control())); }

}  // namespace app::web::settings
