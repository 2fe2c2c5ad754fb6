// What the shell and the page agree on by name: the windows' labels and the events the shell sends.
// Both sides include this header (the shell natively, the client in WebAssembly), so a name is
// spelled once. The command names are the records of desktop/command_table.hpp.
#pragma once

#include <string_view>

namespace bridge {

// Window labels, compared byte for byte.
namespace window {
inline constexpr std::string_view main = "main";        // the full client
inline constexpr std::string_view overlay = "overlay";  // the overlay view over games
}  // namespace window

// Events from the shell to the pages.
namespace event {
inline constexpr std::string_view keybind = "keybind";
inline constexpr std::string_view overlay_state = "overlay_state";
inline constexpr std::string_view overlay_unlocked = "overlay_unlocked";
inline constexpr std::string_view overlay_action = "overlay_action";
// Listened to by the main view; the shell itself never sends it.
inline constexpr std::string_view open_channel = "open_channel";
}  // namespace event

}  // namespace bridge
