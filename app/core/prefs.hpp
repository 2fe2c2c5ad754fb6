// The preferences the client keeps in local storage: the synced settings (a cache of what the
// server holds, "brivel.settings") and the device-local preferences ("brivel.voice").
//
// Reading is forgiving: a stored text that is not JSON gives the defaults, a member of the wrong
// type or out of range gives that member's default, and members this build does not know are kept
// and written back, so that a newer build's preferences survive a run of an older one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/json.hpp"

namespace app {

inline constexpr std::string_view settings_storage_key = "brivel.settings";
inline constexpr std::string_view voice_storage_key = "brivel.voice";
inline constexpr std::string_view lang_storage_key = "brivel.lang";

using Point = std::array<double, 2>;

struct Settings {
    std::string app_icon = "classic";
    bool badge = true;
    bool flash = true;
    bool overlay = false;
    std::string overlay_call = "all";  // "all", "talking" or "off"
    bool overlay_messages = true;
    std::string overlay_call_corner = "tl";
    std::string overlay_msg_corner = "br";
    std::optional<Point> overlay_call_at;  // where the user dragged the panel, if anywhere
    std::optional<Point> overlay_msg_at;
    std::string overlay_size = "m";  // "s", "m" or "l"
    int overlay_see_through = 30;    // 0 to 255
    Json unknown = Json::object();   // members of the stored object that this build does not read

    friend bool operator==(const Settings&, const Settings&) = default;
};

// One saved keybind: an action id and the accelerator ("Ctrl+KeyM"); an empty `keys` is unbound.
struct Keybind {
    std::string action;
    std::string keys;

    friend bool operator==(const Keybind&, const Keybind&) = default;
};

struct VoicePrefs {
    std::vector<Keybind> keybinds;
    bool push_to_talk = false;
    std::string ptt_key;
    bool close_to_tray = true;
    bool start_minimized = false;
    std::uint16_t zoom = 100;  // percent; 100 is no zoom
    Json unknown = Json::object();

    friend bool operator==(const VoicePrefs&, const VoicePrefs&) = default;
};

// `stored` is the storage value, none when the key is missing.
Settings read_settings(const std::optional<std::string>& stored);
std::string write_settings(const Settings& settings);

VoicePrefs read_voice_prefs(const std::optional<std::string>& stored);
std::string write_voice_prefs(const VoicePrefs& prefs);

}  // namespace app
