// A top-level window of the application, with its web view. Created and destroyed on the main
// thread by the toolkit's side of the shell; its operations may be asked for from any thread: they
// are posted to the main thread, and queries wait for its answer.
#pragma once

#include "shell/core/config.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/result.hpp"

namespace shell {

// A place on the screen in physical pixels (device pixels, not GTK's scaled ones).
struct PhysicalPoint {
    std::int32_t x = 0, y = 0;
    bool operator==(const PhysicalPoint&) const = default;
};
struct PhysicalSize {
    std::uint32_t width = 0, height = 0;
    bool operator==(const PhysicalSize&) const = default;
};
// A monitor's whole area (not its work area) in physical pixels.
struct MonitorArea {
    PhysicalPoint position;
    PhysicalSize size;
    bool operator==(const MonitorArea&) const = default;
};

class App;
class AppHandle;

// Runs `fn` on the main thread once the toolkit has taken in every event the display server sent
// before this call; main thread only. An input that came by another road (a global shortcut has a
// display connection of its own) can overtake what the window manager did just before it, such as
// taking the focus from a window it minimized: a decision on the windows' state waits for it here.
void after_display_events(std::function<void()> fn);

class Window : public std::enable_shared_from_this<Window> {
public:
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& label() const { return config_.label; }
    const WindowConfig& config() const { return config_; }
    // The application the window belongs to; none once the application is gone.
    std::optional<AppHandle> app_handle() const;

    // Posted to the main thread; failures are ignored.
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void unminimize() = 0;
    virtual void set_focus() = 0;
    virtual void minimize() = 0;
    virtual void toggle_maximize() = 0;
    virtual void close() = 0;  // a close request, as if from the window manager
    virtual void set_zoom(double factor) = 0;
    // Marks the window as wanting the user's attention (the taskbar flashes it) until it is focused.
    virtual void request_attention() = 0;
    // The unread count on the application's launcher entry, which docks and panels find by its
    // desktop entry file name ("Brivel.desktop"); none takes the count away.
    virtual void set_badge_count(std::optional<std::uint32_t> count, std::string desktop_entry) = 0;
    // Replaces the window's icon. An image whose byte count is not width × height × 4 is ignored.
    virtual void set_icon(Image image) = 0;
    // Moves the window's outer top-left corner there / gives it that outer size.
    virtual void set_position(PhysicalPoint position) = 0;
    virtual void set_size(PhysicalSize size) = 0;
    // Whether the window can take the keyboard focus.
    virtual void set_focusable(bool focusable) = 0;
    // True: pointer input passes through the window to whatever lies below it.
    virtual void set_ignore_cursor_events(bool ignore) = 0;
    // Destroys the window and its page without a close request.
    virtual void destroy() = 0;
    // Delivers an event to the listeners of `event` in the window's page; a page that does not
    // listen gets nothing. `payload` is JSON text.
    virtual void deliver_event(std::string_view event, std::string payload) = 0;

    // Answered on the main thread; false once the event loop has ended.
    virtual bool is_visible() = 0;
    virtual bool is_focused() = 0;
    // Answered on the main thread; an error once the window or the event loop is gone.
    virtual Result<std::optional<MonitorArea>> current_monitor() = 0;  // the monitor the window is on
    virtual Result<std::optional<MonitorArea>> primary_monitor() = 0;  // of the window's display
    virtual Result<PhysicalPoint> outer_position() = 0;
    virtual Result<PhysicalSize> outer_size() = 0;

protected:
    Window(std::weak_ptr<App> app, WindowConfig config) : app_(std::move(app)), config_(std::move(config)) {}

    std::weak_ptr<App> app_;
    WindowConfig config_;
};

}  // namespace shell
