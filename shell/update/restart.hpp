// Starting the program afresh after an update.
#pragma once

#include "shell/app.hpp"

#include <filesystem>

namespace shell::update {

// Ends this process with exit code 0 and starts `program` with the arguments this process was
// given, once this process is gone (so the new one finds the single-instance name free). On the
// main thread the application ends at once; from a task, the event loop is asked to end and the
// task waits for the process to end. Never returns.
[[noreturn]] void restart_app(AppHandle app, const std::filesystem::path& program);

}  // namespace shell::update
