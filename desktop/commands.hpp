// The program's own commands from the pages.
#pragma once

#include "shell/core/command.hpp"
#include "shell/gtk/app.hpp"

namespace desktop {

// Answers the request when its name is one of the program's commands (true); false leaves the
// request to the shell, which answers "Command {} not found".
bool dispatch_command(shell::AppHandle& app, shell::CommandRequest& request);

}  // namespace desktop
