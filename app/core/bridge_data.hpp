// The data of the desktop bridge as the client reads and writes it: event payloads, command
// arguments and answers. The page hands payloads and answers over as JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/json.hpp"
#include "app/core/prefs.hpp"
#include "app/core/store.hpp"

namespace app {

// A "keybind" event: an object {"action", "down"} or a list [action, down]; both are required,
// other members are ignored.
struct KeybindEvent {
    std::string action;
    bool down = false;
    friend bool operator==(const KeybindEvent&, const KeybindEvent&) = default;
};
std::optional<KeybindEvent> read_keybind_event(std::string_view payload);

// An "open_channel" payload: double quotes trimmed from both ends (so a JSON number and a JSON text
// of digits both work), then a signed decimal.
std::optional<Id> read_open_channel(std::string_view payload);

// The binds to register: the saved ones that have keys, except the overlay's unlock key (which
// travels with the overlay state), then push to talk when it is on and has a key.
Json keybind_list(const VoicePrefs& prefs);

// The key texts in an answer of set_keybinds (the keys that failed to register); elements that are
// not texts are skipped, and an answer that is not a list gives none.
std::vector<std::string> failed_keys(const Json& answer);

// The one notice for keys that failed, their display forms joined with ", "; none for no keys.
std::optional<std::string> keybind_conflict_notice(const std::vector<std::string>& keys);

// Arguments of set_tray_labels in the language of `code`. The plural keeps its "{{ count }}": the
// shell puts the number in.
Json tray_label_args(std::string_view code);

// Arguments of set_zoom: the factor for a percentage (125 is 1.25).
Json zoom_args(std::uint16_t percent);

// An update offer from the answer of check_update: a version text, or none.
std::optional<UpdateOffer> offer_from_check(const Json& answer);

}  // namespace app
