// The self-update flow.
#pragma once

#include "shell/app.hpp"

namespace desktop {

// The start-up task: checks the release feed before the main window is ever shown; shows the
// window afterwards unless this start is a minimized one.
void run_startup_update(shell::AppHandle app, bool start_minimized);

}  // namespace desktop
