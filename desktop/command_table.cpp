/*
 * Turns a command's name into its place in the Commands list and, from that place, gives its name,
 * whether it runs as a task, and its arguments read into the matching variant alternative. Every
 * table here is indexed by that same place, so all of them follow the list's order without a
 * second listing.
 */
#include "desktop/command_table.hpp"

namespace desktop {
namespace {

// Checked at compile time: each name must be at least as long as the one before it, so "notify" (6
// bytes) may come before "open_url" (8 bytes) but not after it.
constexpr bool ordered_by_name_length() {
    for (std::size_t i = 1; i < Commands::size; ++i)
        if (Commands::names[i].size() < Commands::names[i - 1].size()) return false;
    return true;
}
static_assert(ordered_by_name_length(), "the dispatcher tests names by length, so the list is ordered by it");

// Because of the order checked above, the first and last names bound every length a command name
// can have.
constexpr std::size_t shortest_name = Commands::names.front().size();
constexpr std::size_t longest_name = Commands::names.back().size();

template <std::size_t... I>
shell::Result<CommandArgs> read_by_index(std::size_t index, const shell::CommandBody& body,
                                         std::index_sequence<I...>) {
    using Reader = shell::Result<CommandArgs> (*)(const shell::CommandBody&);
    static constexpr Reader readers[] = {+[](const shell::CommandBody& b) -> shell::Result<CommandArgs> {
        using Record = std::variant_alternative_t<I, CommandArgs>;
        auto record = read_args<Record>(b);
        if (!record) return shell::Result<CommandArgs>::failure(record.error());
        return CommandArgs(std::in_place_index<I>, std::move(record.value()));
    }...};
    // The index must be below command_count; every Command that match_command returns is.
    return readers[index](body);
}

}  // namespace

std::optional<Command> match_command(std::string_view name) {
    // With names running from 6 bytes ("notify") to 17 bytes ("share_audio_start"), a 20-byte name
    // is refused here without a single comparison.
    if (name.size() < shortest_name || name.size() > longest_name) return std::nullopt;
    for (std::size_t i = 0; i < Commands::size; ++i)
        if (Commands::names[i].size() == name.size() && Commands::names[i] == name) return Command(i);
    return std::nullopt;
}

std::string_view command_name(Command command) { return Commands::names[static_cast<std::size_t>(command)]; }

bool runs_as_task(Command command) { return Commands::runs[static_cast<std::size_t>(command)] == Runs::as_task; }

shell::Result<CommandArgs> read_command_args(Command command, const shell::CommandBody& body) {
    return read_by_index(static_cast<std::size_t>(command), body, std::make_index_sequence<command_count>());
}

}  // namespace desktop
