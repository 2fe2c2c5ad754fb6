#include "shell/services.hpp"

#include "shell/dbus/shortcut_portal.hpp"
#include "shell/events.hpp"
#include "shell/glib/autostart_entry.hpp"
#include "shell/glib/session_type.hpp"
#include "shell/glib/url_opener.hpp"
#include "shell/x11/shortcut_grabber.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include <atomic>
#include <mutex>

namespace shell {
namespace {

// A service that keeps its settings as managed state; its work is reached through commands.
template <class State>
class StatefulService final : public Plugin {
public:
    StatefulService(std::string_view name, std::function<State(AppHandle&)> make) : name_(name), make_(std::move(make)) {}
    std::string_view name() const override { return name_; }
    std::optional<std::string> initialize(AppHandle& app) override {
        app.manage(make_(app));
        return std::nullopt;
    }

private:
    std::string_view name_;
    std::function<State(AppHandle&)> make_;
};

// While a global shortcut's key is held, the X server reports to the focused window that the focus
// went to the grab on the root window (and came back on release); GTK would pass that on to the page
// as a blur on every press of push to talk. A window keeps the focus through such a grab for the user,
// so for us too. Only grabs on an ancestor of the focus (the root window) are meant: the grabs of our
// own popup menus take the focus for real, and their keyboard handling depends on it.
int xinput_opcode = -1;  // main thread; set with the filter

bool root_grab(int mode, int detail) {
    return (mode == NotifyGrab || mode == NotifyUngrab) && (detail == NotifyAncestor || detail == NotifyVirtual);
}

GdkFilterReturn keep_focus_through_grabs(GdkXEvent* native, GdkEvent*, gpointer) {
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type == FocusIn || event->type == FocusOut)
        return root_grab(event->xfocus.mode, event->xfocus.detail) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    // GTK takes focus changes from XInput 2 when the server has it; GDK has fetched their data.
    const XGenericEventCookie& cookie = event->xcookie;
    if (event->type == GenericEvent && cookie.extension == xinput_opcode && cookie.data &&
        (cookie.evtype == XI_FocusIn || cookie.evtype == XI_FocusOut)) {
        const auto* focus = static_cast<const XIFocusInEvent*>(cookie.data);
        return root_grab(focus->mode, focus->detail) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    }
    return GDK_FILTER_CONTINUE;
}

// The two roads global shortcuts take, with one set of calls: key grabs on the X server, and the
// desktop portal, which a Wayland session offers instead (its clients cannot grab keys).
class ShortcutRoad {
public:
    virtual ~ShortcutRoad() = default;
    virtual std::vector<Result<bool>> grab(const std::vector<Shortcut>& shortcuts) = 0;
    virtual Result<bool> ungrab(const std::vector<Shortcut>& shortcuts) = 0;
    virtual void set_handler(std::uint32_t id, GlobalShortcuts::Handler handler) = 0;
    virtual void remove_handler(std::uint32_t id) = 0;
    virtual void shut_down() = 0;
};

template <class Service>
class RoadThrough final : public ShortcutRoad {
public:
    std::vector<Result<bool>> grab(const std::vector<Shortcut>& shortcuts) override { return service_.grab(shortcuts); }
    Result<bool> ungrab(const std::vector<Shortcut>& shortcuts) override { return service_.ungrab(shortcuts); }
    void set_handler(std::uint32_t id, GlobalShortcuts::Handler handler) override {
        service_.set_handler(id, std::move(handler));
    }
    void remove_handler(std::uint32_t id) override { service_.remove_handler(id); }
    void shut_down() override { service_.shut_down(); }

private:
    Service service_;
};

// The road is chosen once, when the first shortcut is registered (so that a program that never
// registers one never asks the portal, nor starts it): the portal on a Wayland session that has
// one that offers global shortcuts, the X server's grabs everywhere else (they reach the X11
// programs of a Wayland session only, through its X server, where it has one).
class ShortcutRoads {
public:
    ShortcutRoad& road() {
        std::call_once(chosen_, [this] {
            if (wayland_session() && dbus::ShortcutPortal::available())
                road_ = std::make_unique<RoadThrough<dbus::ShortcutPortal>>();
            else
                road_ = std::make_unique<RoadThrough<x11::ShortcutGrabber>>();
            ready_.store(true, std::memory_order_release);
        });
        return *road_;
    }
    // Main thread, at exit: a road never chosen has nothing to close.
    void shut_down() {
        if (ready_.load(std::memory_order_acquire)) road_->shut_down();
    }

private:
    std::once_flag chosen_;
    std::atomic<bool> ready_{false};
    std::unique_ptr<ShortcutRoad> road_;
};

// The road lives as long as the application's state; the plugin only closes it when the
// application exits, so that no key reaches a handler after that.
class GlobalShortcutPlugin final : public Plugin {
public:
    std::string_view name() const override { return "global-shortcut"; }
    std::optional<std::string> initialize(AppHandle& app) override {
        app.manage(GlobalShortcuts{
            .register_shortcut = [roads = roads_](const Shortcut& shortcut) {
                return std::move(roads->road().grab({shortcut}).front());
            },
            .register_shortcuts = [roads = roads_](const std::vector<Shortcut>& shortcuts) {
                return roads->road().grab(shortcuts);
            },
            .unregister_shortcuts = [roads = roads_](const std::vector<Shortcut>& shortcuts) {
                return roads->road().ungrab(shortcuts);
            },
            .insert_handler = [roads = roads_](std::uint32_t id, GlobalShortcuts::Handler handler) {
                roads->road().set_handler(id, std::move(handler));
            },
            .remove_handler = [roads = roads_](std::uint32_t id) { roads->road().remove_handler(id); }});
        return std::nullopt;
    }
    void window_created(Window&) override {
        // The display is open once there is a window.
        GdkDisplay* display = gdk_display_get_default();
        if (filtering_ || !GDK_IS_X11_DISPLAY(display)) return;
        int event, error;
        if (!XQueryExtension(gdk_x11_display_get_xdisplay(display), "XInputExtension", &xinput_opcode, &event, &error))
            xinput_opcode = -1;
        gdk_window_add_filter(nullptr, keep_focus_through_grabs, nullptr);
        filtering_ = true;
    }
    void app_exiting(AppHandle&) override { roads_->shut_down(); }

private:
    bool filtering_ = false;
    std::shared_ptr<ShortcutRoads> roads_ = std::make_shared<ShortcutRoads>();
};

}  // namespace

void emit_to_pages(const AppHandle& app, std::string_view event, const nlohmann::json& payload) {
    emit_to_webviews(webviews_for_target(app, std::nullopt), event, payload);
}

std::unique_ptr<Plugin> app_updater() {
    return std::make_unique<StatefulService<UpdaterState>>("updater", [](AppHandle& app) {
        const auto& plugins = app.context().config.plugins;
        return UpdaterState{plugins.contains("updater") ? plugins["updater"] : nlohmann::ordered_json::object()};
    });
}

std::unique_ptr<Plugin> global_shortcut_service() { return std::make_unique<GlobalShortcutPlugin>(); }

// The entry is named after the product and runs the program running now, so that a login starts
// the same copy (the AppImage itself when it runs from one).
std::unique_ptr<Plugin> login_autostart(std::vector<std::string> args) {
    return std::make_unique<StatefulService<AutostartState>>("autostart", [args = std::move(args)](AppHandle& app) {
        app.manage(LoginAutostart{
            // Shown by session managers as the packaged desktop entry shows the program: the
            // icon named by the identifier, the package's description as the comment.
            .enable =
                [name = app.context().config.product_name, icon = app.context().config.identifier,
                 comment = app.context().package_info.description, args] {
                    auto dir = glib::user_autostart_dir();
                    auto program = glib::running_program_path();
                    if (!dir || !program) return false;
                    std::vector<std::string> argv{*program};
                    argv.insert(argv.end(), args.begin(), args.end());
                    return glib::write_autostart_entry({*dir, name, std::move(argv), icon, comment});
                },
            .disable =
                [name = app.context().config.product_name] {
                    auto dir = glib::user_autostart_dir();
                    return dir && glib::remove_autostart_entry({*dir, name, {}});
                },
            .is_enabled = [name = app.context().config.product_name]() -> std::optional<bool> {
                auto dir = glib::user_autostart_dir();
                if (!dir) return std::nullopt;
                return glib::autostart_entry_enabled({*dir, name, {}});
            }});
        return AutostartState{args};
    });
}

std::unique_ptr<Plugin> url_opener() {
    return std::make_unique<StatefulService<UrlOpener>>("opener", [](AppHandle&) {
        return UrlOpener{[](const std::string& uri) { return glib::open_with_default_handler(uri); }};
    });
}

}  // namespace shell
