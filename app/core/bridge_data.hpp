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

// Arguments of set_launch: the login autostart entry and the start-minimized marker.
Json launch_args(bool autostart, bool minimized);

// Whether a command's answer is the boolean true; null, false and anything else are not. The startup
// commands report success only this way.
bool answered_true(const Json& answer);

// Only web addresses leave the page for the user's browser: texts that begin with "http://" or
// "https://" (lower case, the prefix alone counts).
bool is_web_link(std::string_view url);

// The zoom control's choices in percent, ascending; a stored zoom that is not among the usual steps
// is offered too, so the control can show it.
std::vector<std::uint16_t> zoom_options(std::uint16_t current);
// A choice of the zoom control (its value text): a percentage from 1 to 65535, else none.
std::optional<std::uint16_t> read_zoom_choice(std::string_view text);

// An update offer from the answer of check_update: a version text, or none.
std::optional<UpdateOffer> offer_from_check(const Json& answer);

}  // namespace app
