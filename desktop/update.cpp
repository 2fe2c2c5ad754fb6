#include "desktop/update.hpp"

#include "desktop/command_table.hpp"
#include "desktop/commands.hpp"
#include "desktop/window_events.hpp"

namespace desktop {

void run_startup_update(shell::AppHandle app, bool start_minimized) {
    if (!start_minimized) show_main_window(app);
}

CommandAnswer CheckUpdate::run(const App&, CheckUpdate&) { return not_available(name); }

CommandAnswer InstallUpdate::run(const App&, InstallUpdate&) { return not_available(name); }

}  // namespace desktop
