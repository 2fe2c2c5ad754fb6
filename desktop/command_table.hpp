// The program's twenty commands: which names they answer to, whether they run in place or as a
// task, and their arguments read into typed records. No toolkit here: the dispatcher runs them.
#pragma once

#include "shell/core/command_args.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace desktop {

// In the order the dispatcher tests them: by name length, then as listed.
enum class Command : std::uint8_t {
    notify,
    open_url,
    set_zoom,
    set_badge,
    set_launch,
    overlay_set,
    set_app_icon,
    set_keybinds,
    check_update,
    get_autostart,
    overlay_ready,
    install_update,
    overlay_unlock,
    overlay_action,
    hide_share_bar,
    set_tray_labels,
    share_audio_stop,
    set_close_to_tray,
    overlay_supported,
    share_audio_start,
};
inline constexpr std::size_t command_count = 20;

// Exact and case-sensitive; none for every other name.
std::optional<Command> match_command(std::string_view name);
std::string_view command_name(Command command);
// Task commands may wait (on locks, the network, the main thread), so they never run on the
// thread that delivers requests.
bool runs_as_task(Command command);

struct NoArgs {};
struct NotifyArgs {
    std::string title;
    std::string body;
    std::optional<bool> flash;
};
struct OpenUrlArgs {
    std::string url;
};
struct SetZoomArgs {
    double factor = 1;
};
struct SetBadgeArgs {
    std::uint32_t count = 0;
    std::optional<shell::Icon> tray;
    std::optional<shell::Icon> overlay;
};
struct SetLaunchArgs {
    bool autostart = false;
    bool minimized = false;
};
struct OverlaySetArgs {
    nlohmann::json state;
};
struct SetAppIconArgs {
    shell::Icon icon;
};
struct SetKeybindsArgs {
    std::vector<shell::Bind> binds;
};
struct OverlayUnlockArgs {
    bool on = false;
};
struct OverlayActionArgs {
    std::string action;
};
struct SetTrayLabelsArgs {
    std::string open;
    std::string quit;
    std::string one;
    std::string other;
};
struct SetCloseToTrayArgs {
    bool on = false;
};
struct ShareAudioStartArgs {
    std::optional<std::int64_t> hwnd;
    std::optional<std::string> title;
    shell::ChannelRef on_data;
};

using CommandArgs = std::variant<NoArgs, NotifyArgs, OpenUrlArgs, SetZoomArgs, SetBadgeArgs, SetLaunchArgs,
                                 OverlaySetArgs, SetAppIconArgs, SetKeybindsArgs, OverlayUnlockArgs, OverlayActionArgs,
                                 SetTrayLabelsArgs, SetCloseToTrayArgs, ShareAudioStartArgs>;

// Reads the command's arguments in their fixed order; the first that fails gives the answer text
// and the rest are not read. Commands without arguments never look at the body.
shell::Decoded<CommandArgs> read_command_args(Command command, const shell::CommandBody& body);

}  // namespace desktop
