#include "desktop/commands.hpp"

#include "desktop/command_table.hpp"
#include "desktop/share_audio.hpp"
#include "desktop/state.hpp"
#include "shell/core/task_runtime.hpp"
#include "shell/gtk/window.hpp"

#include <string>
#include <utility>

namespace desktop {
namespace {

using shell::CommandAnswer;

// Until a command's body lands, its arguments are still checked and the page gets an honest
// refusal rather than a success that did nothing.
CommandAnswer not_available(Command command) {
    return CommandAnswer::failure(std::string(command_name(command)) + " is not available in this build");
}

CommandAnswer set_close_to_tray(CloseToTray& close_to_tray, const SetCloseToTrayArgs& args) {
    close_to_tray.on.store(args.on, std::memory_order_relaxed);
    return CommandAnswer::success(nullptr);
}

// Zooms the main window's page whichever window asked: the overlay sends the user's zoom too.
CommandAnswer set_zoom(const shell::AppHandle& app, const SetZoomArgs& args) {
    if (auto main = app.get_window("main")) main->set_zoom(clamp_zoom(args.factor));
    return CommandAnswer::success(nullptr);
}

CommandAnswer run_body(const shell::AppHandle& app, Command command, CommandArgs& args) {
    switch (command) {
        case Command::set_zoom:
            return set_zoom(app, std::get<SetZoomArgs>(args));
        case Command::share_audio_start:
            return share_audio_start(app, std::move(std::get<ShareAudioStartArgs>(args)));
        case Command::share_audio_stop:
            return share_audio_stop(app);
        case Command::hide_share_bar:
            return hide_share_bar();
        default:
            return not_available(command);
    }
}

// Reads the parameters in their fixed order (managed state before arguments), runs the body and
// answers once. A parameter that cannot be read answers its error and nothing else happens.
void run_command(const shell::AppHandle& app, Command command, shell::CommandRequest& request) {
    CloseToTray* close_to_tray = nullptr;
    if (command == Command::set_close_to_tray) {
        close_to_tray = app.try_managed_state<CloseToTray>();
        if (!close_to_tray) return request.respond(CommandAnswer::failure(std::string(close_to_tray_unmanaged_text)));
    }
    auto args = read_command_args(command, request.body);
    if (!args) return request.respond(CommandAnswer::failure(args.error()));
    if (close_to_tray) return request.respond(set_close_to_tray(*close_to_tray, std::get<SetCloseToTrayArgs>(args.value())));
    request.respond(run_body(app, command, args.value()));
}

}  // namespace

double clamp_zoom(double factor) {
    if (factor < 0.5) return 0.5;
    if (factor > 2.0) return 2.0;
    return factor;
}

bool dispatch_command(shell::AppHandle& app, shell::CommandRequest& request) {
    auto command = match_command(request.name);
    if (!command) return false;
    if (runs_as_task(*command)) {
        shell::spawn_task([app, command = *command, request = std::move(request)]() mutable {
            run_command(app, command, request);
        });
    } else {
        run_command(app, *command, request);
    }
    return true;
}

}  // namespace desktop
