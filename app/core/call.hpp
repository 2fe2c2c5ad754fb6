// What the client knows of the call it is in, and the keybind actions that drive the call controls.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "app/core/store.hpp"

namespace app {

struct CallInfo {
    Id channel = 0;
    std::set<Id> speaking;  // user ids, fed by the call's speaking events
    bool muted = false;
    bool deafened = false;
    friend bool operator==(const CallInfo&, const CallInfo&) = default;
};

// The outcome of asking for the next device preset.
enum class PresetSwitch { switched, only_one_saved, none_connected };

// The controls a keybind can reach. The defaults do nothing, for controls that have nothing to act
// on yet.
class CallControls {
public:
    virtual ~CallControls() = default;
    virtual void push_to_talk(bool /*held*/) {}
    virtual void toggle_mute() {}
    virtual void toggle_deafen() {}
    virtual bool in_call() const { return false; }
    virtual void toggle_camera() {}
    virtual void toggle_screen() {}
    virtual void leave_call() {}
    virtual PresetSwitch next_preset() { return PresetSwitch::only_one_saved; }
    virtual void select_preset(std::string_view /*id*/) {}
    virtual void notice(const std::string& /*text*/) {}
};

// Acts on one press (`down`) or release of a keybind's action. Push to talk follows both; every
// other action acts on the press only; the camera and the screen share only during a call; an
// unknown action does nothing.
void run_keybind_action(std::string_view action, bool down, CallControls& controls);

}  // namespace app
