#include "desktop/update.hpp"

#include "desktop/command_table.hpp"
#include "desktop/commands.hpp"
#include "desktop/window_events.hpp"
#include "shell/services.hpp"
#include "shell/update/install.hpp"
#include "shell/update/limits.hpp"
#include "shell/update/restart.hpp"

namespace desktop {
namespace {

namespace upd = shell::update;

// Verifies the package again (it may have sat on disk for hours) and installs it. Restarts the
// program when that worked, and does not return then; returns when anything failed.
void install_and_restart(const shell::AppHandle& app, const upd::Updater& updater, const UpdateDescription& update,
                         upd::PackageFile& package) {
    if (!upd::verify_update_signature(updater, update, package)) return;
    auto installed = upd::install_update_bytes(updater.channel.package_kind, package);
    if (!installed) return;
    upd::restart_app(app, installed.value().program);
}

}  // namespace

std::optional<upd::Updater> updater_for(const shell::AppHandle& app) {
    auto* state = app.try_managed_state<shell::UpdaterState>();
    if (!state) return std::nullopt;
    auto* channel = app.try_managed_state<upd::Channel>();
    auto updater = upd::make_updater(state->settings, app.context().package_info.version,
                                     channel ? *channel : upd::Channel{});
    if (!updater) return std::nullopt;
    // The program's own path is read now, while it still names the file that runs.
    (void)upd::running_program();
    return std::move(updater.value());
}

std::optional<UpdateDescription> check_for_update(const shell::AppHandle& app) {
    auto updater = updater_for(app);
    if (!updater) return std::nullopt;
    auto found = upd::update_query(*updater);
    if (!found) return std::nullopt;
    return std::move(found.value());
}

void run_startup_update(shell::AppHandle app, bool start_minimized) {
    // The window waits for the feed and the download together at most this long.
    const auto deadline = upd::Clock::now() + upd::startup_limit;
    auto* channel = app.try_managed_state<upd::Channel>();
    if (channel && channel->package_kind == "appimage")
        if (auto appimage = upd::running_appimage()) upd::remove_install_leftovers(*appimage);
    if (auto updater = updater_for(app)) {
        if (auto query = upd::update_query(*updater, deadline); query && query.value()) {
            const auto& update = *query.value();
            if (auto package = upd::download_update(*updater, update, deadline))
                install_and_restart(app, *updater, update, package.value());
        }
    }
    if (!start_minimized) show_main_window(app);
}

CommandAnswer CheckUpdate::run(const App& app, CheckUpdate&) {
    auto* pending = app.try_managed_state<PendingUpdate>();
    if (!pending) return CommandAnswer::success(nullptr);
    {
        auto slot = pending->slot.lock();
        if (slot.poisoned()) return CommandAnswer::success(nullptr);
        // A kept update is answered as it is: the feed is not asked again.
        if (*slot) return CommandAnswer::success((*slot)->update.version);
    }
    auto updater = updater_for(app);
    if (!updater) return CommandAnswer::success(nullptr);
    auto query = upd::update_query(*updater);
    if (!query || !query.value()) return CommandAnswer::success(nullptr);
    auto update = std::move(*query.value());
    auto package = upd::download_update(*updater, update);
    if (!package) return CommandAnswer::success(nullptr);
    std::string version = update.version;
    auto slot = pending->slot.lock();
    if (slot.poisoned()) return CommandAnswer::success(nullptr);
    *slot = DownloadedUpdate{std::move(update), std::move(package.value())};
    return CommandAnswer::success(version);
}

CommandAnswer InstallUpdate::run(const App& app, InstallUpdate&) {
    auto* pending = app.try_managed_state<PendingUpdate>();
    if (!pending) return CommandAnswer::success(nullptr);
    std::optional<DownloadedUpdate> taken;
    {
        auto slot = pending->slot.lock();
        if (slot.poisoned()) return CommandAnswer::success(nullptr);
        taken = std::exchange(*slot, std::nullopt);
    }
    if (!taken) return CommandAnswer::success(nullptr);
    if (auto updater = updater_for(app)) install_and_restart(app, *updater, taken->update, taken->package);
    return CommandAnswer::success(nullptr);
}

}  // namespace desktop
