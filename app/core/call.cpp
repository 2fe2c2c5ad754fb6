/*
 * Dispatches a keybind action name to the matching CallControls method. The base class supplies
 * defaults that do nothing, so a subclass overrides only what it can act on.
 */
#include "app/core/call.hpp"

#include "app/core/i18n.hpp"

namespace app {

void run_keybind_action(std::string_view action, bool down, CallControls& controls) {
    // Checked before the press filter so that the release also reaches push_to_talk, with false.
    if (action == "ptt") {
        controls.push_to_talk(down);
        return;
    }
    if (!down) return;
    if (action == "toggle_mute") {
        controls.toggle_mute();
    } else if (action == "toggle_deafen") {
        controls.toggle_deafen();
    } else if (action == "toggle_camera") {
        if (controls.in_call()) controls.toggle_camera();
    } else if (action == "toggle_screen") {
        if (controls.in_call()) controls.toggle_screen();
    } else if (action == "leave_call") {
        controls.leave_call();
    } else if (action == "next_preset") {
        switch (controls.next_preset()) {
            case PresetSwitch::switched: break;
            case PresetSwitch::only_one_saved: controls.notice(i18n::t("presets.save_another")); break;
            case PresetSwitch::none_connected: controls.notice(i18n::t("presets.none_other")); break;
        }
    } else if (action.starts_with("preset:")) {
        // Drops the seven characters of "preset:", so "preset:desk" passes "desk".
        controls.select_preset(action.substr(7));
    }
}

}  // namespace app
