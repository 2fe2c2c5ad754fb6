// The setup hook: runs once on the main thread when the event loop has started.
#pragma once

#include "shell/app.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace desktop {

std::optional<std::string> setup_app(shell::AppHandle& app);

// The start-minimized marker: "start-minimized" in the configuration directory; none when that
// directory cannot be resolved.
std::optional<std::filesystem::path> start_minimized_marker(const shell::AppHandle& app);

// A start is minimized when the login autostart entry launched it ("--autostart" exactly, anywhere
// among the arguments after the program name) and the marker exists (a file or a directory).
bool has_autostart_argument(std::span<const std::string> args);

}  // namespace desktop
