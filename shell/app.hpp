// The web-view application shell as the program sees it: the running application and its windows,
// managed state, components ("plugins") initialised in registration order, the handlers the program
// installs, and the event loop. No toolkit type appears here: the GTK side (shell/gtk) implements
// it, and unit tests of the program put an application of their own in its place.
#pragma once

#include "shell/core/config.hpp"
#include "shell/core/managed_state.hpp"
#include "shell/core/result.hpp"
#include "shell/main_thread.hpp"
#include "shell/window.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class AppHandle;

// The arguments the process was started with, program name first. Set once by the process entry.
void set_program_args(int argc, char** argv);
const std::vector<std::string>& program_args();

// Logout, Ctrl+C and `kill` (SIGTERM, SIGINT, SIGHUP) end the program like Quit does. Call this
// first thing in the process: from then on these signals no longer end it on the spot. One that
// comes before the event loop runs ends the start-up at its next step (`end_start_up_if_asked_to_quit`
// before the application is built, run_app after); run_app quits the loop for later ones.
void catch_quit_signals();
// True once one of those signals has come.
bool quit_signal_received();
// For the start-up steps before the application is built, when nothing needs saving yet: ends the
// process with exit code 0 if a quit signal has come.
void end_start_up_if_asked_to_quit();

struct WindowEvent {
    enum class Kind { close_requested, destroyed, focus_changed, moved, resized };
    Kind kind;
    void prevent_close() { close_prevented = true; }
    bool close_prevented = false;
};

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Runs while the application is built, in registration order. An error text stops the build.
    virtual std::optional<std::string> initialize(AppHandle& app);
    // Runs on the main thread for every window, after it is created and before it is first shown.
    virtual void window_created(Window& window);
    // Runs on the main thread when a window is being destroyed (closed for good), before it leaves
    // the application's windows; what it last reported of itself is still there to read.
    virtual void window_destroyed(Window& window);
    // Runs on the main thread when the application exits, before the process ends.
    virtual void app_exiting(AppHandle& app);
};

using SetupHook = std::function<std::optional<std::string>(AppHandle&)>;
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;
struct CommandRequest;
// Answers a command of the program (true), or leaves it to the shell (false).
using CommandHandler = std::function<bool(AppHandle&, CommandRequest&)>;

// The running application. Held through AppHandle; implemented by the toolkit's side.
class App : public std::enable_shared_from_this<App> {
public:
    virtual ~App() = default;

    AppContext context;
    std::shared_ptr<StateRegistry> state = std::make_shared<StateRegistry>();

    AppHandle handle();

    // Any thread.
    virtual std::shared_ptr<Window> get_window(std::string_view label) const = 0;
    virtual std::vector<std::shared_ptr<Window>> windows() const = 0;
    // Main thread only.
    virtual std::shared_ptr<Window> create_window(const WindowConfig& config) = 0;
    // Any thread.
    virtual void exit(int code) = 0;
};

// A copyable reference to the running application, usable from any thread.
class AppHandle {
public:
    const AppContext& context() const;
    StateRegistry& state() const;
    template <class T>
    T* try_managed_state() const {
        return state().try_get<T>();
    }
    template <class T>
    bool manage(T value) const {
        return state().manage(std::move(value));
    }
    template <class T, class... Args>
    bool emplace(Args&&... args) const {
        return state().emplace<T>(std::forward<Args>(args)...);
    }

    // The window with that label, or none. Any thread.
    std::shared_ptr<Window> get_window(std::string_view label) const;
    std::vector<std::shared_ptr<Window>> windows() const;
    // Creates a window from its configuration entry. Main thread only.
    std::shared_ptr<Window> create_window(const WindowConfig& config) const;

    // The user's configuration directory joined with the application identifier.
    std::optional<std::filesystem::path> config_dir() const;

    // Ends the event loop; the exit hooks run and the process ends with `code`. Any thread.
    void exit(int code) const;

    App& app() const { return *app_; }

private:
    friend class App;
    explicit AppHandle(std::shared_ptr<App> app) : app_(std::move(app)) {}
    std::shared_ptr<App> app_;
};

inline AppHandle App::handle() { return AppHandle(shared_from_this()); }

class AppBuilder {
public:
    AppBuilder();
    ~AppBuilder();
    AppBuilder(AppBuilder&&) noexcept;

    AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
    // Registers a value under its type. A second value of one type is a programming error and stops
    // the program.
    template <class T>
    AppBuilder& manage(T value) {
        if (!state_->manage(std::move(value))) refuse_second_registration(typeid(T).name());
        return *this;
    }
    template <class T, class... Args>
    AppBuilder& emplace(Args&&... args) {
        if (!state_->emplace<T>(std::forward<Args>(args)...)) refuse_second_registration(typeid(T).name());
        return *this;
    }
    AppBuilder& invoke_handler(CommandHandler handler);
    AppBuilder& setup(SetupHook hook);
    AppBuilder& on_window_event(WindowEventHandler handler);

    // Initialises the toolkit and the plugins. An error text when the application cannot be built.
    Result<AppHandle> build(AppContext context);

private:
    [[noreturn]] static void refuse_second_registration(const char* type);
    std::shared_ptr<StateRegistry> state_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    CommandHandler command_handler_;
    SetupHook setup_;
    WindowEventHandler window_event_;
};

// Runs the event loop on the calling (main) thread and never returns: the process ends with the
// code given to `AppHandle::exit`.
void run_app(AppHandle app);  // never returns

// On the main thread while the event loop runs: ends the application there and then, as the end of
// the loop would (queued work dropped, exit hooks run), and the process with `code`.
[[noreturn]] void end_app_now(AppHandle app, int code);

// Writes one line to standard error.
void print_error(std::string_view text);

// The activation token (XDG activation) that a launcher or a tray host gave with its request to
// bring the program forward: a Wayland compositor lets a window take the focus with it. Any thread;
// the next window brought forward takes it, and only that one.
void hand_activation_token(std::string token);
std::optional<std::string> take_activation_token();

}  // namespace shell
