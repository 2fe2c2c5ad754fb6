// The program's own commands from the pages.
#pragma once

#include "shell/core/command.hpp"
#include "shell/gtk/app.hpp"

#include <string_view>

namespace desktop {

// Answers the request when its name is one of the program's commands (true); false leaves the
// request to the shell, which answers "Command {} not found". In-place commands have answered when
// this returns; task commands answer later from a worker thread.
bool dispatch_command(shell::AppHandle& app, shell::CommandRequest& request);

// The page's zoom, held between half and double size so the layout stays usable.
double clamp_zoom(double factor);

// The answer of `set_close_to_tray` when the flag was never registered at start-up.
inline constexpr std::string_view close_to_tray_unmanaged_text =
    "state not managed for field `state` on command `set_close_to_tray`. You must call `.manage()` before using "
    "this command";

}  // namespace desktop
