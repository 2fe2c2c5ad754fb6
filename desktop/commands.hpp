// The dispatcher of the program's own commands from the pages.
#pragma once

#include "shell/core/command.hpp"
#include "shell/app.hpp"

#include <string>
#include <string_view>

namespace desktop {

// Answers the request when its name is one of the program's commands (true); false leaves the
// request to the shell, which answers "Command {} not found". In-place commands have answered when
// this returns; task commands answer later from a worker thread.
bool dispatch_command(shell::AppHandle& app, shell::CommandRequest& request);

// The answer of a command whose managed state was never registered at start-up.
std::string unmanaged_state_text(std::string_view command);

// The answer of a command whose body this build does not have yet: its arguments were still
// checked, and the page gets an honest refusal rather than a success that did nothing.
shell::CommandAnswer not_available(std::string_view command);

}  // namespace desktop
