#include "desktop/run.hpp"

#include "desktop/commands.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/assets_table.hpp"
#include "desktop/setup.hpp"
#include "desktop/state.hpp"
#include "desktop/window_events.hpp"
#include "shell/core/thread.hpp"
#include "shell/services.hpp"

#include <cstdlib>

namespace desktop {
namespace {

void on_second_instance(shell::AppHandle app, std::vector<std::string>, std::string) { show_main_window(app); }

[[noreturn]] void stop(const std::string& message) {
    shell::print_error(message);
    std::exit(101);
}

}  // namespace

shell::Result<shell::AppContext> build_context_on_thread(shell::EmbeddedAssets assets,
                                                                     std::size_t stack_bytes,
                                                                     shell::AppContext (*build)(shell::EmbeddedAssets)) {
    std::optional<shell::AppContext> context;
    auto outcome = shell::run_on_thread("brivel-context", stack_bytes, [&] { context = build(assets); });
    if (auto* error = std::get_if<shell::ThreadStartError>(&outcome))
        return shell::Result<shell::AppContext>::failure("unable to create thread with 8MiB stack: " + error->message);
    if (std::get<shell::ThreadOutcome>(outcome) != shell::ThreadOutcome::finished || !context)
        return shell::Result<shell::AppContext>::failure("the generated application context failed during its creation");
    return std::move(*context);
}

void run(shell::update::Channel channel) {
    // Before anything that a signal could cut off half-done: from here on a quit signal ends the
    // program the way Quit does.
    shell::catch_quit_signals();

    shell::AppBuilder builder;
    builder.plugin(shell::single_instance_guard(on_second_instance))
        .plugin(shell::window_geometry_store({.file_name = ".window-state.json", .denylist = {"overlay"}}))
        .plugin(shell::app_updater())
        .manage(std::move(channel))
        .emplace<PendingUpdate>()
        .emplace<Overlay>()
        .manage(ShareAudio{})
        .plugin(shell::global_shortcut_service())
        .plugin(shell::login_autostart({"--autostart"}))
        .plugin(shell::desktop_notifier())
        .plugin(shell::url_opener())
        .emplace<CloseToTray>(true)
        .invoke_handler(dispatch_command)
        .setup(setup_app)
        .on_window_event(on_window_event);

    shell::end_start_up_if_asked_to_quit();

    auto context = build_context_on_thread(embedded_assets(), context_stack_bytes, context_thread_main);
    if (!context) stop(context.error());
    shell::end_start_up_if_asked_to_quit();

    auto app = builder.build(std::move(context.value()));
    if (!app) stop("Brivel failed to start: " + app.error());
    shell::run_app(app.value());
    std::abort();  // run_app never returns
}

}  // namespace desktop
