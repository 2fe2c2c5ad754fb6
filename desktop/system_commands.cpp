#include "desktop/system_commands.hpp"

#include "bridge/names.hpp"
#include "desktop/command_table.hpp"
#include "desktop/commands.hpp"
#include "desktop/state.hpp"
#include "shell/window.hpp"

namespace desktop {

double clamp_zoom(double factor) {
    if (factor < 0.5) return 0.5;
    if (factor > 2.0) return 2.0;
    return factor;
}

CommandAnswer Notify::run(const App&, Notify&) { return not_available(name); }

CommandAnswer OpenUrl::run(const App&, OpenUrl&) { return not_available(name); }

// Zooms the main window's page whichever window asked: the overlay sends the user's zoom too.
CommandAnswer SetZoom::run(const App& app, SetZoom& command) {
    if (auto main = app.get_window(bridge::window::main)) main->set_zoom(clamp_zoom(command.factor));
    return CommandAnswer::success(nullptr);
}

CommandAnswer SetLaunch::run(const App&, SetLaunch&) { return not_available(name); }

CommandAnswer GetAutostart::run(const App&, GetAutostart&) { return not_available(name); }

CommandAnswer SetTrayLabels::run(const App&, SetTrayLabels&) { return not_available(name); }

CommandAnswer SetCloseToTray::run(const App&, CloseToTray& state, SetCloseToTray& command) {
    state.on.store(command.on, std::memory_order_relaxed);
    return CommandAnswer::success(nullptr);
}

}  // namespace desktop
