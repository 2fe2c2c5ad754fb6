/*
 * Routes a page's request to a record's run by its place in the command list. The name is matched,
 * and a table indexed by that place picks the dispatch for that record. The dispatch either runs
 * the command on the calling thread or moves the request into a worker task. On each path,
 * run_command fetches the record's managed state first when the record names one, then reads the
 * arguments, and responds to the request once.
 */
#include "desktop/commands.hpp"

#include "desktop/command_table.hpp"
#include "desktop/state.hpp"
#include "shell/core/task_runtime.hpp"

#include <string>
#include <utility>

namespace desktop {
namespace {

// A record that declares a State type gets that managed state as an extra parameter of its run.
template <class Record>
concept TakesState = requires { typename Record::State; };

// Reads the parameters in their fixed order (managed state before arguments), runs the body and
// answers once. A parameter that cannot be read answers its error and nothing else happens.
template <class Record>
void run_command(const shell::AppHandle& app, shell::CommandRequest& request) {
    if constexpr (TakesState<Record>) {
        auto* state = app.try_managed_state<typename Record::State>();
        // The state is looked up before the body is read, so a request with both missing state and
        // bad arguments gets the state error.
        if (!state) return request.respond(CommandAnswer::failure(unmanaged_state_text(Record::name)));
        auto command = read_args<Record>(request.body);
        if (!command) return request.respond(CommandAnswer::failure(command.error()));
        request.respond(Record::run(app, *state, command.value()));
    } else {
        auto command = read_args<Record>(request.body);
        if (!command) return request.respond(CommandAnswer::failure(command.error()));
        request.respond(Record::run(app, command.value()));
    }
}

template <class Record>
void dispatch(shell::AppHandle& app, shell::CommandRequest& request) {
    // The request is moved into the task, which leaves the caller's request moved-from. The app
    // handle is captured by value.
    if constexpr (Record::runs == Runs::as_task)
        shell::spawn_task([app, request = std::move(request)]() mutable { run_command<Record>(app, request); });
    else
        run_command<Record>(app, request);
}

template <std::size_t... I>
void dispatch_by_index(std::size_t index, shell::AppHandle& app, shell::CommandRequest& request,
                       std::index_sequence<I...>) {
    using Dispatch = void (*)(shell::AppHandle&, shell::CommandRequest&);
    static constexpr Dispatch table[] = {&dispatch<std::variant_alternative_t<I, CommandArgs>>...};
    table[index](app, request);
}

}  // namespace

std::string unmanaged_state_text(std::string_view command) {
    return "state not managed for field `state` on command `" + std::string(command) +
           "`. You must call `.manage()` before using this command";
}

CommandAnswer not_available(std::string_view command) {
    return CommandAnswer::failure(std::string(command) + " is not available in this build");
}

bool dispatch_command(shell::AppHandle& app, shell::CommandRequest& request) {
    auto command = match_command(request.name);
    // An unknown name leaves the request neither answered nor moved, so the shell can still answer
    // it.
    if (!command) return false;
    dispatch_by_index(static_cast<std::size_t>(*command), app, request, std::make_index_sequence<command_count>());
    return true;
}

}  // namespace desktop
