#include "shell/gtk/app.hpp"

#include "shell/core/files.hpp"
#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/quit_signals.hpp"
#include "shell/gtk/scheme.hpp"
#include "shell/gtk/test_probe.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

namespace shell {
namespace {

std::vector<std::string> g_program_args;

}  // namespace

void set_program_args(int argc, char** argv) {
    g_program_args.assign(argv, argv + argc);
    set_main_thread();
}

const std::vector<std::string>& program_args() { return g_program_args; }

void print_error(std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

std::optional<std::string> Plugin::initialize(AppHandle&) { return std::nullopt; }
void Plugin::window_created(Window&) {}
void Plugin::window_destroyed(Window&) {}
void Plugin::app_exiting(AppHandle&) {}

// ---- AppHandle ----

const AppContext& AppHandle::context() const { return app_->context; }
StateRegistry& AppHandle::state() const { return *app_->state; }

std::shared_ptr<Window> AppHandle::get_window(std::string_view label) const {
    std::lock_guard lock(app_->windows_mutex);
    for (auto& w : app_->windows)
        if (w->label() == label) return w;
    return nullptr;
}

std::vector<std::shared_ptr<Window>> AppHandle::windows() const {
    std::lock_guard lock(app_->windows_mutex);
    return app_->windows;
}

std::shared_ptr<Window> AppHandle::create_window(const WindowConfig& config) const {
    std::shared_ptr<Window> window(new Window(app_, config));
    window->build();
    for (auto& plugin : app_->plugins) plugin->window_created(*window);
    {
        std::lock_guard lock(app_->windows_mutex);
        app_->windows.push_back(window);
    }
    if (config.visible) window->show();
    return window;
}

std::optional<std::filesystem::path> AppHandle::config_dir() const {
    return app_config_dir(app_->context.config.identifier);
}

void AppHandle::exit(int code) const {
    post_to_main_thread([app = app_, code] {
        if (app->exiting) return;
        app->exiting = true;
        app->exit_code = code;
        if (app->loop) g_main_loop_quit(app->loop);
    });
}

// ---- App ----

void App::dispatch_window_event(Window& window, WindowEvent& event) {
    if (window_event) window_event(window, event);
}

void App::remove_window(Window& window) {
    for (auto& plugin : plugins) plugin->window_destroyed(window);
    std::lock_guard lock(windows_mutex);
    std::erase_if(windows, [&](const auto& w) { return w.get() == &window; });
}

void App::handle_command(CommandRequest request) {
    std::string name = request.name;
    auto respond = request.respond;
    AppHandle app = handle();
    if (!command_handler || !command_handler(app, request)) respond(CommandAnswer::failure("Command " + name + " not found"));
}

// ---- AppBuilder ----

AppBuilder::AppBuilder() : state_(std::make_shared<StateRegistry>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
    window_event_ = std::move(handler);
    return *this;
}

void AppBuilder::refuse_second_registration(const char* type) {
    print_error(std::string("state of type ") + type + " is already managed");
    std::abort();
}

std::variant<AppHandle, std::string> AppBuilder::build(AppContext context) {
    auto app = std::make_shared<App>();
    app->context = std::move(context);
    app->state = state_;
    app->plugins = std::move(plugins_);
    app->command_handler = std::move(command_handler_);
    app->setup = std::move(setup_);
    app->window_event = std::move(window_event_);

    // The components first, the display after them: the single-instance guard comes first of all,
    // so that a later launch hands over and ends even where it could open no display.
    AppHandle handle = app->handle();
    for (auto& plugin : app->plugins) {
        if (auto error = plugin->initialize(handle)) return std::string(plugin->name()) + ": " + *error;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = gdk_get_display_arg_name();
        return std::string("cannot open display") + (display ? std::string(": ") + display : std::string());
    }
    register_asset_scheme(*app);
    return handle;
}

// ---- event loop ----

namespace {

gboolean on_quit_signal(gint, GIOCondition, gpointer data) {
    drain_quit_signal_pipe();
    static_cast<AppHandle*>(data)->exit(0);
    return G_SOURCE_CONTINUE;
}

[[noreturn]] void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Static destructors would race the worker threads and the web processes' teardown; the
    // exit hooks have already saved what must be saved.
    _exit(code);
}

// After the loop, or instead of it: work that other threads still post is refused from now on
// (none of it may run on their threads), then the exit hooks save what they keep.
[[noreturn]] void finish(App& app, AppHandle& handle) {
    close_main_thread_queue();
    for (auto& plugin : app.plugins) plugin->app_exiting(handle);
    end_process(app.exit_code);
}

}  // namespace

void run_app(AppHandle handle) {
    App& app = *handle.app_;
    catch_quit_signals();  // the process entry normally has, long before
    // Asked to quit while the application was built (by a signal, or by a component): leave as Quit
    // does, before any window exists.
    if (quit_signal_received() && !app.exiting) {
        app.exiting = true;
        app.exit_code = 0;
    }
    if (app.exiting) finish(app, handle);

    app.loop = g_main_loop_new(nullptr, FALSE);

    // Logout, Ctrl+C and `kill` end the program like Quit does, so the window geometry is kept.
    static AppHandle signal_target = handle;
    if (quit_signal_pipe() >= 0) g_unix_fd_add(quit_signal_pipe(), G_IO_IN, on_quit_signal, &signal_target);

    start_test_probe(handle);

    // Once the loop runs: the start-up windows, then the setup hook; neither when a quit signal came
    // meanwhile (its watch ends the loop next).
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto& h = *static_cast<AppHandle*>(data);
            if (quit_signal_received()) return G_SOURCE_REMOVE;
            for (const auto& config : h.context().config.windows)
                if (config.create_at_start) h.create_window(config);
            if (h.app_->setup) {
                if (auto error = h.app_->setup(h)) {
                    print_error("Failed to setup app: " + *error);
                    end_process(101);
                }
            }
            return G_SOURCE_REMOVE;
        },
        new AppHandle(handle), [](gpointer data) { delete static_cast<AppHandle*>(data); });

    g_main_loop_run(app.loop);
    finish(app, handle);
}

}  // namespace shell
