#include "desktop/update.hpp"

#include "desktop/window_events.hpp"

namespace desktop {

void run_startup_update(shell::AppHandle app, bool start_minimized) {
    if (!start_minimized) show_main_window(app);
}

}  // namespace desktop
