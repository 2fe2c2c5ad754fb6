// The program's twenty commands, each described once.
//
// A command is one record below: the name the page calls it by, whether it runs in place or as a
// task, its arguments in the order they are read (key, field, reader) and the fields they are read
// into. Its body is the record's `run`, defined in the file of its family (system_commands.cpp,
// badge.cpp, keybinds.cpp, update.cpp, overlay.cpp, share_audio.cpp). `Commands` lists the records
// in the order the dispatcher tests them; the name table, the argument readers and the dispatch all
// follow from that list, so adding or changing a command is a change in one record and its body.
//
// No toolkit here: the records are plain data, and the readers are unit-tested without a display.
#pragma once

#include "shell/core/command.hpp"
#include "shell/core/command_args.hpp"
#include "shell/core/result.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace shell {
class AppHandle;
}

namespace desktop {

struct CloseToTray;

// In place: answered on the thread that delivers the request, before the dispatcher returns.
// As a task: may wait (on locks, the network, the main thread), so it runs on the worker pool.
enum class Runs : bool { in_place, as_task };

// One argument: the key it is read from, the field it fills and the reader that converts it.
template <class Record, class T>
struct Arg {
    std::string_view key;
    T Record::*field;
    shell::Result<T> (*read)(const shell::CommandBody&, std::string_view command, std::string_view key);
};
template <class Record, class T, class Read>
Arg(std::string_view, T Record::*, Read) -> Arg<Record, T>;

using shell::CommandAnswer;
using App = shell::AppHandle;

// ---- The commands, by family ----

// Notifications, links, autostart, zoom, close-to-tray and tray texts (system_commands.cpp).
struct Notify {
    static constexpr std::string_view name = "notify";
    static constexpr Runs runs = Runs::in_place;
    std::string title;
    std::string body;
    std::optional<bool> flash;
    static constexpr auto args() {
        return std::tuple{Arg{"title", &Notify::title, shell::command_arg_text},
                          Arg{"body", &Notify::body, shell::command_arg_text},
                          Arg{"flash", &Notify::flash, shell::command_arg_optional_bool}};
    }
    static CommandAnswer run(const App& app, Notify& command);
};

struct OpenUrl {
    static constexpr std::string_view name = "open_url";
    static constexpr Runs runs = Runs::in_place;
    std::string url;
    static constexpr auto args() { return std::tuple{Arg{"url", &OpenUrl::url, shell::command_arg_text}}; }
    static CommandAnswer run(const App& app, OpenUrl& command);
};

struct SetZoom {
    static constexpr std::string_view name = "set_zoom";
    static constexpr Runs runs = Runs::in_place;
    double factor = 1;
    static constexpr auto args() { return std::tuple{Arg{"factor", &SetZoom::factor, shell::command_arg_f64}}; }
    static CommandAnswer run(const App& app, SetZoom& command);
};

struct SetLaunch {
    static constexpr std::string_view name = "set_launch";
    static constexpr Runs runs = Runs::in_place;
    bool autostart = false;
    bool minimized = false;
    static constexpr auto args() {
        return std::tuple{Arg{"autostart", &SetLaunch::autostart, shell::command_arg_bool},
                          Arg{"minimized", &SetLaunch::minimized, shell::command_arg_bool}};
    }
    static CommandAnswer run(const App& app, SetLaunch& command);
};

struct GetAutostart {
    static constexpr std::string_view name = "get_autostart";
    static constexpr Runs runs = Runs::in_place;
    static constexpr auto args() { return std::tuple{}; }
    static CommandAnswer run(const App& app, GetAutostart& command);
};

struct SetTrayLabels {
    static constexpr std::string_view name = "set_tray_labels";
    static constexpr Runs runs = Runs::in_place;
    std::string open;
    std::string quit;
    std::string one;
    std::string other;
    static constexpr auto args() {
        return std::tuple{Arg{"open", &SetTrayLabels::open, shell::command_arg_text},
                          Arg{"quit", &SetTrayLabels::quit, shell::command_arg_text},
                          Arg{"one", &SetTrayLabels::one, shell::command_arg_text},
                          Arg{"other", &SetTrayLabels::other, shell::command_arg_text}};
    }
    static CommandAnswer run(const App& app, SetTrayLabels& command);
};

// Takes the managed flag as a parameter: it is looked up before any argument is read.
struct SetCloseToTray {
    static constexpr std::string_view name = "set_close_to_tray";
    static constexpr Runs runs = Runs::in_place;
    using State = CloseToTray;
    bool on = false;
    static constexpr auto args() { return std::tuple{Arg{"on", &SetCloseToTray::on, shell::command_arg_bool}}; }
    static CommandAnswer run(const App& app, CloseToTray& state, SetCloseToTray& command);
};

// Unread badge, tray image and application icon (badge.cpp).
struct SetBadge {
    static constexpr std::string_view name = "set_badge";
    static constexpr Runs runs = Runs::in_place;
    std::uint32_t count = 0;
    std::optional<shell::Icon> tray;
    std::optional<shell::Icon> overlay;
    static constexpr auto args() {
        return std::tuple{Arg{"count", &SetBadge::count, shell::command_arg_u32},
                          Arg{"tray", &SetBadge::tray, shell::command_arg_optional_icon},
                          Arg{"overlay", &SetBadge::overlay, shell::command_arg_optional_icon}};
    }
    static CommandAnswer run(const App& app, SetBadge& command);
};

struct SetAppIcon {
    static constexpr std::string_view name = "set_app_icon";
    static constexpr Runs runs = Runs::in_place;
    shell::Icon icon;
    static constexpr auto args() { return std::tuple{Arg{"icon", &SetAppIcon::icon, shell::command_arg_icon}}; }
    static CommandAnswer run(const App& app, SetAppIcon& command);
};

// Global keybinds (keybinds.cpp).
struct SetKeybinds {
    static constexpr std::string_view name = "set_keybinds";
    static constexpr Runs runs = Runs::in_place;
    std::vector<shell::Bind> binds;
    static constexpr auto args() { return std::tuple{Arg{"binds", &SetKeybinds::binds, shell::command_arg_binds}}; }
    static CommandAnswer run(const App& app, SetKeybinds& command);
};

// Self-update (update.cpp).
struct CheckUpdate {
    static constexpr std::string_view name = "check_update";
    static constexpr Runs runs = Runs::as_task;
    static constexpr auto args() { return std::tuple{}; }
    static CommandAnswer run(const App& app, CheckUpdate& command);
};

struct InstallUpdate {
    static constexpr std::string_view name = "install_update";
    static constexpr Runs runs = Runs::in_place;
    static constexpr auto args() { return std::tuple{}; }
    static CommandAnswer run(const App& app, InstallUpdate& command);
};

// The overlay window (overlay.cpp).
struct OverlaySet {
    static constexpr std::string_view name = "overlay_set";
    static constexpr Runs runs = Runs::as_task;
    nlohmann::json state;
    static constexpr auto args() { return std::tuple{Arg{"state", &OverlaySet::state, shell::command_arg_json}}; }
    static CommandAnswer run(const App& app, OverlaySet& command);
};

struct OverlayReady {
    static constexpr std::string_view name = "overlay_ready";
    static constexpr Runs runs = Runs::as_task;
    static constexpr auto args() { return std::tuple{}; }
    static CommandAnswer run(const App& app, OverlayReady& command);
};

struct OverlayUnlock {
    static constexpr std::string_view name = "overlay_unlock";
    static constexpr Runs runs = Runs::as_task;
    bool on = false;
    static constexpr auto args() { return std::tuple{Arg{"on", &OverlayUnlock::on, shell::command_arg_bool}}; }
    static CommandAnswer run(const App& app, OverlayUnlock& command);
};

struct OverlayAction {
    static constexpr std::string_view name = "overlay_action";
    static constexpr Runs runs = Runs::as_task;
    std::string action;
    static constexpr auto args() {
        return std::tuple{Arg{"action", &OverlayAction::action, shell::command_arg_text}};
    }
    static CommandAnswer run(const App& app, OverlayAction& command);
};

struct OverlaySupported {
    static constexpr std::string_view name = "overlay_supported";
    static constexpr Runs runs = Runs::as_task;
    static constexpr auto args() { return std::tuple{}; }
    static CommandAnswer run(const App& app, OverlaySupported& command);
};

// Audio sharing, which this platform does not offer (share_audio.cpp).
struct HideShareBar {
    static constexpr std::string_view name = "hide_share_bar";
    static constexpr Runs runs = Runs::as_task;
    static constexpr auto args() { return std::tuple{}; }
    static CommandAnswer run(const App& app, HideShareBar& command);
};

struct ShareAudioStop {
    static constexpr std::string_view name = "share_audio_stop";
    static constexpr Runs runs = Runs::as_task;
    static constexpr auto args() { return std::tuple{}; }
    static CommandAnswer run(const App& app, ShareAudioStop& command);
};

struct ShareAudioStart {
    static constexpr std::string_view name = "share_audio_start";
    static constexpr Runs runs = Runs::as_task;
    std::optional<std::int64_t> hwnd;
    std::optional<std::string> title;
    shell::ChannelRef on_data;
    static constexpr auto args() {
        return std::tuple{Arg{"hwnd", &ShareAudioStart::hwnd, shell::command_arg_optional_i64},
                          Arg{"title", &ShareAudioStart::title, shell::command_arg_optional_text},
                          Arg{"onData", &ShareAudioStart::on_data, shell::command_arg_channel}};
    }
    static CommandAnswer run(const App& app, ShareAudioStart& command);
};

// ---- The list ----

template <class... Records>
struct CommandList {
    using Variant = std::variant<Records...>;
    static constexpr std::size_t size = sizeof...(Records);
    static constexpr std::array<std::string_view, size> names{Records::name...};
    static constexpr std::array<Runs, size> runs{Records::runs...};
    template <class Record>
    static constexpr std::size_t index_of() {
        std::size_t index = 0;
        ((std::is_same_v<Record, Records> ? false : (++index, true)) && ...);
        return index;
    }
};

// In the order the dispatcher tests them: by name length, then as listed.
using Commands = CommandList<Notify, OpenUrl, SetZoom, SetBadge, SetLaunch, OverlaySet, SetAppIcon, SetKeybinds,
                             CheckUpdate, GetAutostart, OverlayReady, InstallUpdate, OverlayUnlock, OverlayAction,
                             HideShareBar, SetTrayLabels, ShareAudioStop, SetCloseToTray, OverlaySupported,
                             ShareAudioStart>;

// A command read with its arguments: one alternative per record, in list order.
using CommandArgs = Commands::Variant;
inline constexpr std::size_t command_count = Commands::size;

// A command by its place in the list.
enum class Command : std::uint8_t {};
template <class Record>
inline constexpr Command command_of = Command(Commands::index_of<Record>());

// Exact and case-sensitive; none for every other name.
std::optional<Command> match_command(std::string_view name);
std::string_view command_name(Command command);
bool runs_as_task(Command command);

// Reads a record's arguments in their order; the first that fails gives the answer text and the
// rest are not read. Commands without arguments never look at the body.
template <class Record>
shell::Result<Record> read_args(const shell::CommandBody& body) {
    Record record{};
    std::optional<std::string> error;
    auto read_one = [&](const auto& arg) {
        auto value = arg.read(body, Record::name, arg.key);
        if (!value) {
            error = value.error();
            return false;
        }
        record.*arg.field = std::move(value.value());
        return true;
    };
    std::apply([&](const auto&... arg) { (void)(read_one(arg) && ...); }, Record::args());
    if (error) return shell::Result<Record>::failure(std::move(*error));
    return record;
}

// The same for a command known only by its place in the list.
shell::Result<CommandArgs> read_command_args(Command command, const shell::CommandBody& body);

}  // namespace desktop
