#include "shell/services.hpp"

#include "shell/core/files.hpp"
#include "shell/core/window_state.hpp"
#include "shell/gtk/native_window.hpp"

#include <gtk/gtk.h>

#include <algorithm>

namespace shell {
namespace {

std::vector<MonitorRect> current_monitors() {
    std::vector<MonitorRect> monitors;
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0, n = display ? gdk_display_get_n_monitors(display) : 0; i < n; ++i) {
        GdkRectangle area;
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
        monitors.push_back({area.x, area.y, area.width, area.height});
    }
    return monitors;
}

class GeometryStore final : public Plugin {
public:
    explicit GeometryStore(GeometryStoreSettings settings) : settings_(std::move(settings)) {}

    std::string_view name() const override { return "window-geometry-store"; }

    std::optional<std::string> initialize(AppHandle& app) override {
        for (const auto& config : app.context().config.windows)
            if (!denied(config.label)) labels_.push_back(config.label);
        if (auto dir = app.config_dir()) path_ = *dir / settings_.file_name;
        if (path_.empty()) return std::nullopt;
        remove_leftover_temp_files(path_);
        // A file that is missing, unreadable, oversized or malformed is ignored and replaced at exit.
        saved_ = load_window_states(path_, labels_);
        return std::nullopt;
    }

    void window_created(Window& created) override {
        if (!kept(created.label())) return;
        NativeWindow& window = native(created);
        auto it = saved_.find(window.label());
        if (it == saved_.end()) return;
        const WindowGeometry& g = it->second;
        // A position that lies on no current monitor would put the window out of reach; the
        // window then keeps the placement its configuration gives it.
        WindowGeometry normal = g;
        if (g.maximized || g.fullscreen) normal.x = g.prev_x, normal.y = g.prev_y;
        if (g.width > 0 && g.height > 0) {
            const auto monitors = current_monitors();
            // A size from another monitor, or from a file nobody checked, must fit this desktop and
            // what the toolkit can take.
            const Size least = created.config().min_inner_size.value_or(Size{});
            const auto size = restored_size(normal, monitors, least.width, least.height);
            // Where positions are the compositor's, the window is not moved (it cannot be), and the
            // saved position waits for an X11 session.
            if (!window_positions_known() || placement_is_visible(normal, monitors)) {
                window.set_normal_rect({normal.x, normal.y, size.width, size.height});
            } else {
                gtk_window_resize(window.gtk_window(), static_cast<int>(size.width), static_cast<int>(size.height));
            }
        }
        if (g.maximized) window.maximize();
        if (g.fullscreen) window.set_fullscreen();
    }

    // Closing a window for good may also end the program (the main window with close-to-tray
    // off), and the window is gone by the time the exit hook runs.
    void window_destroyed(Window& window) override { record(native(window)); }

    void app_exiting(AppHandle& app) override {
        if (path_.empty()) return;
        for (const auto& window : app.windows()) record(native(*window));
        write_file_atomic(path_, serialize_window_states(saved_));  // a failure is ignored
    }

private:
    bool denied(const std::string& label) const {
        return std::find(settings_.denylist.begin(), settings_.denylist.end(), label) != settings_.denylist.end();
    }
    // Only the windows of the configuration are remembered, so that nothing else in the file is
    // carried from one save to the next.
    bool kept(const std::string& label) const { return std::find(labels_.begin(), labels_.end(), label) != labels_.end(); }

    // The window as the user last saw it on screen. One that was never on screen (started
    // minimized and not shown since) has nothing new to tell: its saved record, if any, stays.
    void record(const NativeWindow& window) {
        if (!kept(window.label()) || !window.gtk_window() || !window.placed()) return;
        const WindowRect placed = window.placed_rect();
        const WindowRect normal = window.normal_rect();
        WindowGeometry g;
        g.width = normal.width;
        g.height = normal.height;
        g.x = placed.x;
        g.y = placed.y;
        g.prev_x = normal.x;
        g.prev_y = normal.y;
        if (!window_positions_known()) {
            // The compositor never told where the window was: the position saved before stays for
            // the next X11 session, and a window without one gets the place its configuration
            // would give it there.
            auto saved = saved_.find(window.label());
            if (saved != saved_.end()) {
                g.x = saved->second.x, g.y = saved->second.y;
                g.prev_x = saved->second.prev_x, g.prev_y = saved->second.prev_y;
            } else {
                g.x = g.prev_x = g.y = g.prev_y = 0;
                if (window.config().center) {
                    auto monitors = current_monitors();
                    if (!monitors.empty()) {
                        const MonitorRect& m = monitors.front();
                        g.x = g.prev_x = m.x + (m.width - static_cast<std::int32_t>(g.width)) / 2;
                        g.y = g.prev_y = m.y + (m.height - static_cast<std::int32_t>(g.height)) / 2;
                    }
                }
            }
        }
        g.maximized = window.maximized();
        g.fullscreen = window.fullscreen();
        g.visible = gtk_widget_get_visible(GTK_WIDGET(window.gtk_window()));
        g.decorated = gtk_window_get_decorated(window.gtk_window());
        saved_[window.label()] = g;
    }

    GeometryStoreSettings settings_;
    std::vector<std::string> labels_;  // the configuration's windows less the denylist
    std::filesystem::path path_;
    WindowStates saved_;
};

}  // namespace

std::unique_ptr<Plugin> window_geometry_store(GeometryStoreSettings settings) {
    return std::make_unique<GeometryStore>(std::move(settings));
}

}  // namespace shell
