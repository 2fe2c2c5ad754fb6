// A window on GTK: a top-level GtkWindow holding a WebKit web view. Created and destroyed on the
// main thread. The operations of Window may be asked for from any thread; everything this class adds
// touches GTK and is for the main thread only, which each accessor checks: a call from another
// thread stops the program at once instead of corrupting the toolkit's state some time later.
#pragma once

#include "shell/core/config.hpp"
#include "shell/core/paint_region.hpp"
#include "shell/main_thread.hpp"
#include "shell/window.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

class NativeApp;

// What the shell knows of the page in a window's web view. Main thread only.
struct PageState {
    std::string token;  // proves a message comes from the page object of this view's top frame
    std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners;  // event -> handler ids
};

struct WindowRect {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

// Whether the display lets a client know and choose where its windows are: an X server does, a
// Wayland compositor keeps positions to itself. Main thread, once the display is open.
bool window_positions_known();

class NativeWindow final : public Window {
public:
    // Builds the window and its web view and starts loading its page. Main thread.
    static std::shared_ptr<NativeWindow> create(const std::shared_ptr<NativeApp>& app, const WindowConfig& config);
    ~NativeWindow() override;

    std::shared_ptr<NativeApp> app() const;

    void show() override;
    void hide() override;
    void unminimize() override;
    void set_focus() override;
    void minimize() override;
    void toggle_maximize() override;
    void close() override;
    void set_zoom(double factor) override;
    void request_attention() override;
    void set_badge_count(std::optional<std::uint32_t> count, std::string desktop_entry) override;
    void set_icon(Image image) override;
    void set_position(PhysicalPoint position) override;
    void set_size(PhysicalSize size) override;
    void set_focusable(bool focusable) override;
    void set_ignore_cursor_events(bool ignore) override;
    void destroy() override;
    void deliver_event(std::string_view event, std::string payload) override;
    bool is_visible() override;
    bool is_focused() override;
    Result<std::optional<MonitorArea>> current_monitor() override;
    Result<std::optional<MonitorArea>> primary_monitor() override;
    Result<PhysicalPoint> outer_position() override;
    Result<PhysicalSize> outer_size() override;

    // ---- Main thread only ----

    PageState& page() {
        require_main_thread("a window's page state");
        return page_;
    }
    // None once the window is destroyed.
    GtkWindow* gtk_window() const {
        require_main_thread("a window's GtkWindow");
        return window_;
    }
    // A see-through window redraws only within these boxes of its view (and, for a while, within
    // the ones before, so that what left them is cleared); nullopt redraws it whole. Other windows
    // ignore it.
    void set_paint_region(std::optional<std::vector<PaintRect>> rects);

    WebKitWebView* web_view() const {
        require_main_thread("a window's web view");
        return web_view_;
    }

    // Position and inner size as GTK knows them now: a guess while the window is hidden.
    WindowRect current_rect() const;

    // The window as the window manager last reported it while it was on screen. Reports about a
    // hidden window are not taken in: GTK guesses the position of an unmapped window (the centre
    // of the screen when the configuration centres it), and withdrawing a window clears its
    // maximized state. So these keep where the user left the window, also once it is hidden.
    bool placed() const { return placed_; }  // it has been on screen and reported its place
    bool maximized() const { return maximized_; }
    bool fullscreen() const { return fullscreen_; }
    WindowRect placed_rect() const { return placed_rect_; }
    // The same for the last time the window was neither maximized nor fullscreen; before the
    // window is placed, the rectangle it was given.
    WindowRect normal_rect() const { return normal_rect_; }
    void set_normal_rect(const WindowRect& rect);
    void maximize();
    void set_fullscreen();
    // How many moves and resizes the program has asked of the window; the test probe reports it.
    unsigned placement_requests() const { return placement_requests_; }

private:
    NativeWindow(const std::shared_ptr<NativeApp>& app, WindowConfig config);
    void build();
    bool on_screen() const;
    void track_state(unsigned new_state);
    void track_configure(int x, int y, int width, int height);
    void track_place();
    void return_to_place();  // before a hidden window is shown again

    PageState page_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* web_view_ = nullptr;
    bool maximized_ = false;
    bool fullscreen_ = false;
    bool has_focus_ = false;
    bool placed_ = false;
    WindowRect placed_rect_;
    WindowRect normal_rect_;
    unsigned placement_requests_ = 0;
    bool ignores_pointer_ = false;
    std::optional<Image> pending_icon_;  // set_icon's latest, until it is written
    bool leaving_ = false;  // destroy() has taken it out of the application
};

// Every window of this build is a NativeWindow.
inline NativeWindow& native(Window& window) { return static_cast<NativeWindow&>(window); }

}  // namespace shell
