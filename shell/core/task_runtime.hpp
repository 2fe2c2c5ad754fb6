// The shell's worker pool for commands that may wait and for background tasks.
#pragma once

#include <functional>

namespace shell {

// Runs `task` on a worker thread. The pool starts on first use and lives until the process ends;
// tasks run concurrently and in no particular order.
void spawn_task(std::function<void()> task);

}  // namespace shell
