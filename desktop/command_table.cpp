#include "desktop/command_table.hpp"

#include <array>

namespace desktop {
namespace {

struct Entry {
    Command command;
    std::string_view name;
    bool task;
};

// Ordered by name length, and within one length in the order the dispatcher compares them.
constexpr std::array<Entry, command_count> table{{
    {Command::notify, "notify", false},
    {Command::open_url, "open_url", false},
    {Command::set_zoom, "set_zoom", false},
    {Command::set_badge, "set_badge", false},
    {Command::set_launch, "set_launch", false},
    {Command::overlay_set, "overlay_set", true},
    {Command::set_app_icon, "set_app_icon", false},
    {Command::set_keybinds, "set_keybinds", false},
    {Command::check_update, "check_update", true},
    {Command::get_autostart, "get_autostart", false},
    {Command::overlay_ready, "overlay_ready", true},
    {Command::install_update, "install_update", false},
    {Command::overlay_unlock, "overlay_unlock", true},
    {Command::overlay_action, "overlay_action", true},
    {Command::hide_share_bar, "hide_share_bar", true},
    {Command::set_tray_labels, "set_tray_labels", false},
    {Command::share_audio_stop, "share_audio_stop", true},
    {Command::set_close_to_tray, "set_close_to_tray", false},
    {Command::overlay_supported, "overlay_supported", true},
    {Command::share_audio_start, "share_audio_start", true},
}};

constexpr bool table_follows_enum() {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (static_cast<std::size_t>(table[i].command) != i) return false;
        if (i > 0 && table[i].name.size() < table[i - 1].name.size()) return false;
    }
    return true;
}
static_assert(table_follows_enum(), "the table is indexed by Command and ordered by name length");

constexpr std::size_t shortest_name = 6, longest_name = 17;

// Chains the reads of one record: after the first failure nothing else is read.
class ArgReader {
public:
    ArgReader(const shell::CommandBody& body, std::string_view command) : body_(body), command_(command) {}

    template <class T, class Read>
    void operator()(T& field, Read read, std::string_view key) {
        if (error_) return;
        auto decoded = read(body_, command_, key);
        if (decoded)
            field = std::move(decoded.value());
        else
            error_ = decoded.error();
    }

    template <class Record>
    shell::Decoded<CommandArgs> finish(Record record) {
        if (error_) return shell::Decoded<CommandArgs>::failure(std::move(*error_));
        return CommandArgs(std::move(record));
    }

private:
    const shell::CommandBody& body_;
    std::string_view command_;
    std::optional<std::string> error_;
};

}  // namespace

std::optional<Command> match_command(std::string_view name) {
    if (name.size() < shortest_name || name.size() > longest_name) return std::nullopt;
    for (const auto& entry : table)
        if (entry.name.size() == name.size() && entry.name == name) return entry.command;
    return std::nullopt;
}

std::string_view command_name(Command command) { return table[static_cast<std::size_t>(command)].name; }

bool runs_as_task(Command command) { return table[static_cast<std::size_t>(command)].task; }

shell::Decoded<CommandArgs> read_command_args(Command command, const shell::CommandBody& body) {
    using namespace shell;
    ArgReader read(body, command_name(command));
    switch (command) {
        case Command::notify: {
            NotifyArgs args;
            read(args.title, command_arg_text, "title");
            read(args.body, command_arg_text, "body");
            read(args.flash, command_arg_optional_bool, "flash");
            return read.finish(std::move(args));
        }
        case Command::open_url: {
            OpenUrlArgs args;
            read(args.url, command_arg_text, "url");
            return read.finish(std::move(args));
        }
        case Command::set_zoom: {
            SetZoomArgs args;
            read(args.factor, command_arg_f64, "factor");
            return read.finish(args);
        }
        case Command::set_badge: {
            SetBadgeArgs args;
            read(args.count, command_arg_u32, "count");
            read(args.tray, command_arg_optional_icon, "tray");
            read(args.overlay, command_arg_optional_icon, "overlay");
            return read.finish(std::move(args));
        }
        case Command::set_launch: {
            SetLaunchArgs args;
            read(args.autostart, command_arg_bool, "autostart");
            read(args.minimized, command_arg_bool, "minimized");
            return read.finish(args);
        }
        case Command::overlay_set: {
            OverlaySetArgs args;
            read(args.state, command_arg_json, "state");
            return read.finish(std::move(args));
        }
        case Command::set_app_icon: {
            SetAppIconArgs args;
            read(args.icon, command_arg_icon, "icon");
            return read.finish(std::move(args));
        }
        case Command::set_keybinds: {
            SetKeybindsArgs args;
            read(args.binds, command_arg_binds, "binds");
            return read.finish(std::move(args));
        }
        case Command::overlay_unlock: {
            OverlayUnlockArgs args;
            read(args.on, command_arg_bool, "on");
            return read.finish(args);
        }
        case Command::overlay_action: {
            OverlayActionArgs args;
            read(args.action, command_arg_text, "action");
            return read.finish(std::move(args));
        }
        case Command::set_tray_labels: {
            SetTrayLabelsArgs args;
            read(args.open, command_arg_text, "open");
            read(args.quit, command_arg_text, "quit");
            read(args.one, command_arg_text, "one");
            read(args.other, command_arg_text, "other");
            return read.finish(std::move(args));
        }
        case Command::set_close_to_tray: {
            SetCloseToTrayArgs args;
            read(args.on, command_arg_bool, "on");
            return read.finish(args);
        }
        case Command::share_audio_start: {
            ShareAudioStartArgs args;
            read(args.hwnd, command_arg_optional_i64, "hwnd");
            read(args.title, command_arg_optional_text, "title");
            read(args.on_data, command_arg_channel, "onData");
            return read.finish(std::move(args));
        }
        case Command::check_update:
        case Command::get_autostart:
        case Command::overlay_ready:
        case Command::install_update:
        case Command::hide_share_bar:
        case Command::share_audio_stop:
        case Command::overlay_supported:
            return CommandArgs(NoArgs{});
    }
    return CommandArgs(NoArgs{});
}

}  // namespace desktop
