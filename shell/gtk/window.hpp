// A top-level window with its web view. Created and destroyed on the main thread; its methods may be
// called from any thread: operations are posted to the main thread, queries wait for its answer.
#pragma once

#include "shell/core/config.hpp"
#include "shell/gtk/app.hpp"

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

class App;

// What the shell knows of the page in a window's web view. Main thread only.
struct PageState {
    std::string token;  // proves a message comes from the page object of this view's top frame
    std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners;  // event -> handler ids
};

struct WindowRect {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

class Window : public std::enable_shared_from_this<Window> {
public:
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& label() const { return config_.label; }
    const WindowConfig& config() const { return config_; }
    std::shared_ptr<App> app() const { return app_.lock(); }
    // The application the window belongs to; none once the application is gone.
    std::optional<AppHandle> app_handle() const;

    // Posted to the main thread; failures are ignored.
    void show();
    void hide();
    void unminimize();
    void set_focus();

    void minimize();
    void toggle_maximize();
    void close();  // a close request, as if from the window manager
    void set_zoom(double factor);

    // Answered on the main thread.
    bool is_visible();
    bool is_focused();

    PageState page;  // main thread only

    // Main thread only.
    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* web_view() const { return web_view_; }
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

private:
    friend class App;
    friend class AppHandle;
    Window(std::weak_ptr<App> app, WindowConfig config);
    void build();  // main thread
    bool on_screen() const;
    void track_state(unsigned new_state);
    void track_configure(int x, int y, int width, int height);
    void track_place();
    void return_to_place();  // before a hidden window is shown again

    std::weak_ptr<App> app_;
    WindowConfig config_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* web_view_ = nullptr;
    bool maximized_ = false;
    bool fullscreen_ = false;
    bool has_focus_ = false;
    bool placed_ = false;
    WindowRect placed_rect_;
    WindowRect normal_rect_;
};

}  // namespace shell
