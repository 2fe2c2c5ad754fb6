// Start-up: assembles the shell, builds the application context and runs the event loop.
#pragma once

#include "shell/core/config.hpp"
#include "shell/core/result.hpp"
#include "shell/update/updater.hpp"

#include <cstddef>
#include <string>

namespace desktop {

// Never returns: the process ends inside the event loop, or with 101 when start-up fails.
// `channel`: how this executable was packaged and whom its updates come from.
[[noreturn]] void run(shell::update::Channel channel);

inline constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

// Runs `build` on a thread of its own whose stack is `stack_bytes` and waits for the context it
// builds. The error text when the thread cannot start or the construction fails.
shell::Result<shell::AppContext> build_context_on_thread(shell::EmbeddedAssets assets,
                                                                     std::size_t stack_bytes,
                                                                     shell::AppContext (*build)(shell::EmbeddedAssets));

}  // namespace desktop
