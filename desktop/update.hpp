// The self-update flow: the start-up task, and the shared check behind `check_update`.
#pragma once

#include "desktop/state.hpp"
#include "shell/app.hpp"
#include "shell/update/updater.hpp"

#include <optional>

namespace desktop {

// The update client as this installation configures it: its settings, the running version and the
// channel the executable was built with. None when the client cannot be made (no settings, an
// endpoint that is not https, an unreadable key).
std::optional<shell::update::Updater> updater_for(const shell::AppHandle& app);

// Asks the release feed; the update it offers for this installation, or none (also on any failure).
std::optional<UpdateDescription> check_for_update(const shell::AppHandle& app);

// The start-up task: removes what interrupted installs left beside the AppImage, then checks the
// release feed before the main window is ever shown. A found update is downloaded, verified again
// and installed, and the program restarts. In every other case the main window is shown, unless this
// start is a minimized one; also when the feed and the download together outlast startup_limit,
// which leaves the update to the page's own later check.
void run_startup_update(shell::AppHandle app, bool start_minimized);

}  // namespace desktop
