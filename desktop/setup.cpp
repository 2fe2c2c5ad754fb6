#include "desktop/setup.hpp"

#include "desktop/update.hpp"
#include "shell/core/task_runtime.hpp"

#include <algorithm>
#include <system_error>

namespace desktop {

bool has_autostart_argument(std::span<const std::string> args) {
    if (args.empty()) return false;
    return std::find(args.begin() + 1, args.end(), "--autostart") != args.end();
}

std::optional<std::filesystem::path> start_minimized_marker(const shell::AppHandle& app) {
    auto dir = app.config_dir();
    if (!dir) return std::nullopt;
    return *dir / "start-minimized";
}

namespace {

bool decide_start_minimized(const shell::AppHandle& app) {
    if (!has_autostart_argument(shell::program_args())) return false;
    auto marker = start_minimized_marker(app);
    if (!marker) return false;
    // Only the marker's existence counts; its metadata is all that is asked for.
    std::error_code error;
    auto status = std::filesystem::status(*marker, error);
    return !error && std::filesystem::exists(status);
}

}  // namespace

std::optional<std::string> setup_app(shell::AppHandle& app) {
    bool start_minimized = decide_start_minimized(app);
    shell::spawn_task([app, start_minimized] { run_startup_update(app, start_minimized); });
    return std::nullopt;
}

}  // namespace desktop
