#include "desktop/setup.hpp"

#include "desktop/tray.hpp"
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

// The tray menu, its texts and the tray icon. The texts are those the page replaces with its
// language's once it runs; until then the tooltip reads the product name.
std::optional<std::string> build_app_tray(shell::AppHandle& app) {
    auto open_item = shell::new_menu_item(app, "open", "Open Brivel", true);
    if (!open_item) return open_item.error();
    auto quit_item = shell::new_menu_item(app, "quit", "Quit Brivel", true);
    if (!quit_item) return quit_item.error();
    auto menu = shell::new_menu(app);
    if (!menu) return menu.error();
    for (auto* item : {&open_item.value(), &quit_item.value()})
        if (auto appended = shell::append_menu_item(menu.value(), *item); !appended) return appended.error();

    app.emplace<TrayText>(TrayTextRecord{open_item.value(), quit_item.value(), "Brivel \u2014 1 unread mention",
                                         "Brivel \u2014 {{ count }} unread mentions", 0});

    auto tray = shell::new_tray_builder();
    tray.id = tray_id;
    tray.tooltip = "Brivel";
    tray.menu = menu.value();
    tray.menu_on_left_click = false;
    tray.on_menu_event = on_tray_menu_event;
    tray.on_icon_event = on_tray_icon_event;
    if (const auto& icon = app.context().default_window_icon) tray.image = *icon;
    // The registry keeps the icon; this handle is not needed.
    if (auto built = shell::build_tray(std::move(tray), app); !built) return built.error();
    return std::nullopt;
}

}  // namespace

std::optional<std::string> setup_app(shell::AppHandle& app) {
    if (auto error = build_app_tray(app)) return error;
    bool start_minimized = decide_start_minimized(app);
    shell::spawn_task([app, start_minimized] { run_startup_update(app, start_minimized); });
    return std::nullopt;
}

}  // namespace desktop
