// The call state the rest of the client sees, and the controls the keybinds drive. Calls themselves
// (WebRTC, devices, presets) are not built yet: there is never a call in progress here.
#pragma once

#include <optional>

#include "app/core/call.hpp"
#include "app/core/reactive.hpp"

namespace app::web {

// The call in progress (tracked); none outside a call.
const rx::Signal<std::optional<CallInfo>>& current_call();

// What "keybind" events and the overlay's buttons act on.
CallControls& call_controls();

// Whether the push-to-talk key is held; the microphone of a call follows it in push-to-talk mode.
const rx::Signal<bool>& push_to_talk_held();

}  // namespace app::web
