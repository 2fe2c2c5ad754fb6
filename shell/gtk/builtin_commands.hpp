// The shell's own commands ("plugin:" + family + "|" + command) that pages may call once the
// permission grant allows them.
#pragma once

#include "shell/core/command.hpp"
#include "shell/app.hpp"
#include "shell/gtk/native_window.hpp"

namespace shell {

// Main thread. Answers through the request.
void run_builtin_command(const AppHandle& app, NativeWindow& caller, CommandRequest request);

}  // namespace shell
