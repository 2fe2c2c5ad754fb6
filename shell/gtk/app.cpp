#include "shell/app.hpp"

#include "shell/gtk/native_app.hpp"
#include "shell/gtk/native_window.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/quit_signals.hpp"
#include "shell/gtk/scheme.hpp"
#include "shell/gtk/test_probe.hpp"

#include <gdk/gdkwayland.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace shell {

// ---- NativeApp ----

std::shared_ptr<Window> NativeApp::get_window(std::string_view label) const {
    std::lock_guard lock(windows_mutex_);
    for (const auto& w : windows_)
        if (w->label() == label) return w;
    return nullptr;
}

std::vector<std::shared_ptr<Window>> NativeApp::windows() const {
    std::lock_guard lock(windows_mutex_);
    return windows_;
}

std::shared_ptr<Window> NativeApp::create_window(const WindowConfig& config) {
    require_main_thread("creating a window");
    auto window = NativeWindow::create(std::static_pointer_cast<NativeApp>(shared_from_this()), config);
    for (auto& plugin : plugins) plugin->window_created(*window);
    {
        std::lock_guard lock(windows_mutex_);
        windows_.push_back(window);
    }
    if (config.visible) window->show();
    return window;
}

void NativeApp::exit(int code) {
    post_to_main_thread([app = std::static_pointer_cast<NativeApp>(shared_from_this()), code] {
        if (app->exiting) return;
        app->exiting = true;
        app->exit_code = code;
        if (app->loop) g_main_loop_quit(app->loop);
    });
}

void NativeApp::dispatch_window_event(Window& window, WindowEvent& event) {
    if (window_event) window_event(window, event);
}

void NativeApp::remove_window(Window& window) {
    for (auto& plugin : plugins) plugin->window_destroyed(window);
    std::lock_guard lock(windows_mutex_);
    std::erase_if(windows_, [&](const auto& w) { return w.get() == &window; });
}

void NativeApp::handle_command(CommandRequest request) {
    first_view_reached();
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

Result<AppHandle> AppBuilder::build(AppContext context) {
    auto app = std::make_shared<NativeApp>();
    app->context = std::move(context);
    app->state = state_;
    app->plugins = std::move(plugins_);
    app->command_handler = std::move(command_handler_);
    app->setup = std::move(setup_);
    app->window_event = std::move(window_event_);

    // The components first, the display after them: the single-instance guard comes first of all,
    // so that a later launch hands over and ends even where it could open no display.
    AppHandle handle = app->handle();
    choose_paint_path();
    for (auto& plugin : app->plugins) {
        if (auto error = plugin->initialize(handle))
            return Result<AppHandle>::failure(std::string(plugin->name()) + ": " + *error);
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = gdk_get_display_arg_name();
        return Result<AppHandle>::failure(std::string("cannot open display") +
                                          (display ? std::string(": ") + display : std::string()));
    }
    // On Wayland the compositor knows the application by the id its windows give, and docks find
    // its desktop entry (and the launcher count) by that name; GTK gives the program's name.
    if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) {
        const AppConfig& config = app->context.config;
        g_set_prgname((config.identifier_as_app_id ? config.identifier : config.main_binary_name).c_str());
    }
    // The token this launch was given is for the window it brings forward, not for what it starts.
    if (const char* token = g_getenv("XDG_ACTIVATION_TOKEN")) {
        if (*token) hand_activation_token(token);
        g_unsetenv("XDG_ACTIVATION_TOKEN");
    }
    register_asset_scheme(*app);
    return handle;
}

// ---- after the first view ----

namespace {

// Main thread only.
struct FirstView {
    bool reached = false;    // the put-off work has run (or is running)
    bool scheduled = false;  // its idle source is waiting
    std::vector<std::function<void()>> work;
    std::vector<std::function<void()>> at_first;  // run as the first command comes
};

FirstView& first_view() {
    static auto* state = new FirstView;
    return *state;
}

// Long enough for a page on a loaded machine to send its first command; a page that has not by then
// (a damaged client) should still have its tray icon and the rest.
constexpr guint first_view_limit_seconds = 5;

gboolean run_first_view_work(gpointer) {
    FirstView& f = first_view();
    f.reached = true;
    // Work that puts off more work meanwhile runs it in place: the view is reached.
    for (auto& fn : std::exchange(f.work, {})) fn();
    return G_SOURCE_REMOVE;
}

}  // namespace

void after_first_view(std::function<void()> fn) {
    require_main_thread("putting off work until the first view");
    if (first_view().reached) {
        fn();
        return;
    }
    first_view().work.push_back(std::move(fn));
}

void at_first_view(std::function<void()> fn) {
    require_main_thread("waiting for the first view");
    FirstView& f = first_view();
    if (f.reached || f.scheduled) {
        fn();
        return;
    }
    f.at_first.push_back(std::move(fn));
}

void first_view_reached() {
    FirstView& f = first_view();
    if (f.reached || f.scheduled) return;
    f.scheduled = true;
    for (auto& fn : std::exchange(f.at_first, {})) fn();
    // Below the page's own messages and drawing: the view it is mounting comes first.
    g_idle_add_full(G_PRIORITY_LOW, run_first_view_work, nullptr, nullptr);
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
[[noreturn]] void finish(NativeApp& app, AppHandle& handle) {
    close_main_thread_queue();
    for (auto& plugin : app.plugins) plugin->app_exiting(handle);
    end_process(app.exit_code);
}

}  // namespace

void run_app(AppHandle handle) {
    NativeApp& app = native(handle.app());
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
    g_timeout_add_seconds(first_view_limit_seconds, [](gpointer) -> gboolean {
        first_view_reached();
        return G_SOURCE_REMOVE;
    }, nullptr);

    // Once the loop runs: the start-up windows, then the setup hook; neither when a quit signal came
    // meanwhile (its watch ends the loop next).
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto& h = *static_cast<AppHandle*>(data);
            if (quit_signal_received()) return G_SOURCE_REMOVE;
            for (const auto& config : h.context().config.windows)
                if (config.create_at_start) h.create_window(config);
            if (auto& setup = native(h.app()).setup) {
                if (auto error = setup(h)) {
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

void end_app_now(AppHandle handle, int code) {
    require_main_thread("ending the application");
    NativeApp& app = native(handle.app());
    app.exiting = true;
    app.exit_code = code;
    finish(app, handle);
}

}  // namespace shell
