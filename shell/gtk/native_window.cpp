#include "shell/gtk/native_window.hpp"

#include "shell/dbus/launcher_entry.hpp"
#include "shell/gtk/native_app.hpp"
#include "shell/glib/gobject_ptr.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/pixbuf.hpp"
#include "shell/gtk/scheme.hpp"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace shell {

NativeWindow::NativeWindow(const std::shared_ptr<NativeApp>& app, WindowConfig config)
    : Window(app, std::move(config)) {}

NativeWindow::~NativeWindow() = default;

std::shared_ptr<NativeWindow> NativeWindow::create(const std::shared_ptr<NativeApp>& app, const WindowConfig& config) {
    std::shared_ptr<NativeWindow> window(new NativeWindow(app, config));
    window->build();
    return window;
}

std::shared_ptr<NativeApp> NativeWindow::app() const { return std::static_pointer_cast<NativeApp>(app_.lock()); }

// The sync brings every event the server sent before its answer into Xlib's queue, where the
// toolkit's event source finds them ready; that source dispatches at default priority, one event an
// iteration, so an idle below it runs only once the queue is empty.
void after_display_events(std::function<void()> fn) {
    require_main_thread("after_display_events");
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
    using Work = std::function<void()>;
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer work) {
            (*static_cast<Work*>(work))();
            return G_SOURCE_REMOVE;
        },
        new Work(std::move(fn)), [](gpointer work) { delete static_cast<Work*>(work); });
}

bool window_positions_known() {
    GdkDisplay* display = gdk_display_get_default();
    return !display || !GDK_IS_WAYLAND_DISPLAY(display);
}

namespace {

NativeWindow* self(gpointer data) { return static_cast<NativeWindow*>(data); }

// A window brought back from the tray must come to the front although no user input went to it;
// presenting with the X server's current time is what lets the window manager do that.
guint32 presentation_time(GtkWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
    return GDK_CURRENT_TIME;
}

// An input shape on every GdkWindow of the tree: on X11 a web view may own child windows, and a
// native child that kept its full input shape would still catch the pointer over its area.
void shape_input(GdkWindow* window, const cairo_region_t* region) {
    gdk_window_input_shape_combine_region(window, region, 0, 0);
    GList* children = gdk_window_get_children(window);
    for (GList* child = children; child; child = child->next) shape_input(GDK_WINDOW(child->data), region);
    g_list_free(children);
}

// ---- Redrawing a see-through window only where its page paints ----

// The engine asks for its whole view to be redrawn at every frame of a composited page, whatever
// changed. Its view's own GdkWindow gets an invalidate handler that clips such requests to the
// boxes the page reported (`now`) and to the boxes before them (`before`), which are let go only
// with the engine's second redraw since the boxes changed: by then the frame made for the new boxes
// has been drawn, over where the old ones were too, however late it came. Exposes from the X server
// come through the top-level window, which has no handler: what the server lost is always redrawn
// in full.
constexpr const char* paint_clip_key = "brivel-paint-clip";

struct PaintClip {
    cairo_region_t* now = nullptr;     // null: no clipping
    cairo_region_t* before = nullptr;  // null: nothing left to clear
    int redraws_since_change = 0;      // the engine's (or the toolkit's), not ours
    bool ours = false;                 // the redraw asked for is the one the change itself asks for

    ~PaintClip() {
        if (now) cairo_region_destroy(now);
        if (before) cairo_region_destroy(before);
    }
};

PaintClip* paint_clip_of(GdkWindow* window) {
    gpointer widget = nullptr;
    gdk_window_get_user_data(window, &widget);
    return widget ? static_cast<PaintClip*>(g_object_get_data(G_OBJECT(widget), paint_clip_key)) : nullptr;
}

// Adds to `region` its mirror image top to bottom in a window `height` high.
void add_mirror_image(cairo_region_t* region, int height) {
    cairo_region_t* mirrored = cairo_region_create();
    for (int i = 0, n = cairo_region_num_rectangles(region); i < n; ++i) {
        cairo_rectangle_int_t box;
        cairo_region_get_rectangle(region, i, &box);
        box.y = height - box.y - box.height;
        cairo_region_union_rectangle(mirrored, &box);
    }
    cairo_region_union(region, mirrored);
    cairo_region_destroy(mirrored);
}

// The engine paints a view from a picture stored upside down, and turns the clip's bounding box
// upside down with it: of the box a redraw is clipped to, it fills only the part that overlaps the
// box's mirror image, and what it leaves unfilled turns transparent. So every redraw is widened to
// its mirror image: the bounding box of such a region is its own mirror image and covers all of
// it. (Where the engine paints the box where it lies, the mirror image is only drawn again.)
void clip_to_paint_region(GdkWindow* window, cairo_region_t* region) {
    PaintClip* clip = paint_clip_of(window);
    if (!clip || !clip->now) return;
    cairo_region_t* allowed = cairo_region_copy(clip->now);
    if (clip->before) cairo_region_union(allowed, clip->before);
    cairo_region_intersect(region, allowed);
    cairo_region_destroy(allowed);
    add_mirror_image(region, gdk_window_get_height(window));
    // A frame made before the change may still arrive first; the second one is the change's own
    // or later, and this redraw still covers the old boxes.
    if (clip->before && !clip->ours && ++clip->redraws_since_change >= 2)
        cairo_region_destroy(std::exchange(clip->before, nullptr));
}

}  // namespace

void NativeWindow::set_paint_region(std::optional<std::vector<PaintRect>> rects) {
    require_main_thread("a window's paint region");
    if (!web_view_ || !config_.transparent) return;
    GtkWidget* view = GTK_WIDGET(web_view_);
    GdkWindow* gdk = gtk_widget_get_window(view);
    // Only a view with a window of its own can be clipped without clipping its top-level window's
    // exposes.
    if (!gdk || !gtk_widget_get_has_window(view)) return;
    auto* clip = static_cast<PaintClip*>(g_object_get_data(G_OBJECT(view), paint_clip_key));
    if (!clip) {
        clip = new PaintClip;
        // The view owns it: it goes with the view.
        g_object_set_data_full(G_OBJECT(view), paint_clip_key, clip, [](gpointer c) { delete static_cast<PaintClip*>(c); });
        gdk_window_set_invalidate_handler(gdk, clip_to_paint_region);
    }
    cairo_region_t* next = nullptr;
    if (rects) {
        // The page measures in its own pixels, which the view's zoom enlarges; rounded outwards.
        const double zoom = webkit_web_view_get_zoom_level(web_view_);
        next = cairo_region_create();
        for (const PaintRect& r : *rects) {
            const double left = std::floor(r.x * zoom), top = std::floor(r.y * zoom);
            const cairo_rectangle_int_t box{static_cast<int>(left), static_cast<int>(top),
                                            static_cast<int>(std::ceil((static_cast<double>(r.x) + r.width) * zoom) - left),
                                            static_cast<int>(std::ceil((static_cast<double>(r.y) + r.height) * zoom) - top)};
            cairo_region_union_rectangle(next, &box);
        }
    }
    if (cairo_region_t* previous = std::exchange(clip->now, next)) {
        if (!clip->before) clip->before = cairo_region_create();
        cairo_region_union(clip->before, previous);
        cairo_region_destroy(previous);
    }
    clip->redraws_since_change = 0;
    // Drawn at once from the frame the view holds: the new boxes and the old ones, or everything.
    clip->ours = true;
    gdk_window_invalidate_rect(gdk, nullptr, TRUE);
    clip->ours = false;
}

void NativeWindow::build() {
    auto app = this->app();
    const WindowConfig& c = config_;
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, c.title.c_str());
    gtk_window_set_default_size(window_, static_cast<int>(c.inner_size.width), static_cast<int>(c.inner_size.height));
    GdkGeometry hints{};
    int hint_mask = 0;
    if (c.min_inner_size) {
        hints.min_width = static_cast<int>(c.min_inner_size->width);
        hints.min_height = static_cast<int>(c.min_inner_size->height);
        hint_mask |= GDK_HINT_MIN_SIZE;
    }
    if (c.max_inner_size) {
        hints.max_width = static_cast<int>(c.max_inner_size->width);
        hints.max_height = static_cast<int>(c.max_inner_size->height);
        hint_mask |= GDK_HINT_MAX_SIZE;
    }
    if (hint_mask) gtk_window_set_geometry_hints(window_, nullptr, &hints, static_cast<GdkWindowHints>(hint_mask));
    gtk_window_set_resizable(window_, c.resizable);
    gtk_window_set_decorated(window_, c.decorations);
    gtk_window_set_deletable(window_, c.closable);
    if (c.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(window_, c.always_on_top);
    gtk_window_set_keep_below(window_, c.always_on_bottom);
    if (c.visible_on_all_workspaces) gtk_window_stick(window_);
    gtk_window_set_skip_taskbar_hint(window_, c.skip_taskbar);
    gtk_window_set_skip_pager_hint(window_, c.skip_taskbar);
    gtk_window_set_accept_focus(window_, c.focusable);
    gtk_window_set_focus_on_map(window_, c.focus && c.focusable);
    if (c.maximized) gtk_window_maximize(window_);
    if (c.fullscreen) gtk_window_fullscreen(window_);
    if (c.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    }
    if (app->context.default_window_icon) {
        if (auto pixbuf = pixbuf_from_rgba(*app->context.default_window_icon)) gtk_window_set_icon(window_, pixbuf.get());
        // The larger sizes are decoded once the window has shown its page, not in the way of it.
        if (!app->context.window_icon_files.empty()) {
            after_first_view([weak = std::weak_ptr<NativeWindow>(std::static_pointer_cast<NativeWindow>(shared_from_this()))] {
                auto window = weak.lock();
                auto app = window ? window->app() : nullptr;
                if (app && window->window_ && app->context.default_window_icon)
                    set_window_icon_list(window->window_, *app->context.default_window_icon,
                                         app->context.window_icon_files);
            });
        }
    }

    web_view_ = create_web_view(*app, *this);
    if (c.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(web_view_, &clear);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
    // An opaque window shows its view once a page has sent its first command, which the client
    // does as it mounts: until then the page is an empty ground, and painting it (a whole window of
    // pixels in the web process, blended and copied again here) took both processes' main threads
    // while the client was being loaded and started. The window itself is shown as configured.
    // A see-through window's view is shown at once: its page must paint its transparent ground.
    if (c.transparent) {
        gtk_widget_show(GTK_WIDGET(web_view_));
    } else {
        auto* view = GTK_WIDGET(g_object_ref(web_view_));
        at_first_view([view, focus = c.focusable] {
            // A window closed meanwhile has let its view go: nothing to show.
            if (GtkWidget* top = gtk_widget_get_parent(view) ? gtk_widget_get_toplevel(view) : nullptr) {
                gtk_widget_show(view);
                if (focus && GTK_IS_WINDOW(top) && !gtk_window_get_focus(GTK_WINDOW(top))) gtk_widget_grab_focus(view);
            }
            g_object_unref(view);
        });
    }

    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         NativeWindow* w = self(data);
                         auto app = w->app();
                         if (!app) return FALSE;
                         WindowEvent event{WindowEvent::Kind::close_requested};
                         app->dispatch_window_event(*w, event);
                         return event.close_prevented;
                     }),
                     this);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         NativeWindow* w = self(data);
                         auto app = w->app();
                         if (!app) return;
                         auto keep = w->shared_from_this();  // outlive the removal below
                         WindowEvent event{WindowEvent::Kind::destroyed};
                         app->dispatch_window_event(*w, event);
                         if (!w->leaving_) app->remove_window(*w);  // destroy() has already taken it out
                         w->window_ = nullptr;
                         w->web_view_ = nullptr;
                     }),
                     this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer data) {
                         self(data)->track_state(e->new_window_state);
                         return FALSE;
                     }),
                     this);
    // The user has come to the window: an attention request is answered. Left set, the hint would
    // not change on the next request, and window managers act only on a change.
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) {
                         gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
                         return FALSE;
                     }),
                     nullptr);
    // A reparenting window manager frames the window in one of its own, and openbox, for one, gives
    // the frame the window's input shape only when told of a change to it: a shape the window had
    // before it was mapped leaves the frame taking every click. So it is given again once mapped.
    g_signal_connect(window_, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) {
                         if (!self(data)->ignores_pointer_) return FALSE;
                         if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
                             cairo_region_t* none = cairo_region_create();
                             shape_input(gdk, nullptr);
                             shape_input(gdk, none);
                             cairo_region_destroy(none);
                         }
                         return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, gpointer data) {
                         self(data)->track_configure(e->x, e->y, e->width, e->height);
                         return FALSE;
                     }),
                     this);

    gint x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(window_, &x, &y);
    gtk_window_get_size(window_, &w, &h);
    normal_rect_ = {x, y, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};

    load_page(*app, *this);
}

bool NativeWindow::on_screen() const { return window_ && gtk_widget_get_mapped(GTK_WIDGET(window_)); }

void NativeWindow::track_state(unsigned new_state) {
    has_focus_ = new_state & GDK_WINDOW_STATE_FOCUSED;
    // Hiding withdraws the window, and the window manager then drops its state: that is no
    // report of the user unmaximizing it.
    if ((new_state & GDK_WINDOW_STATE_WITHDRAWN) || !on_screen()) return;
    maximized_ = new_state & GDK_WINDOW_STATE_MAXIMIZED;
    fullscreen_ = new_state & GDK_WINDOW_STATE_FULLSCREEN;
    // A window manager may move the window before it reports the state that moved it.
    track_place();
}

void NativeWindow::track_configure(int, int, int, int) {
    if (on_screen()) track_place();
}

void NativeWindow::track_place() {
    // A configure event's x/y are relative to the parent, which a reparenting window manager makes
    // its frame; ask for the root position instead.
    placed_rect_ = current_rect();
    placed_ = true;
    if (!maximized_ && !fullscreen_) normal_rect_ = placed_rect_;
}

// GTK places a window anew each time it is mapped: centred again when its configuration asks for
// that, elsewhere where the window manager chooses. A window coming back from the tray belongs
// where the user left it, so its place is given again, as a position of the program's own.
void NativeWindow::return_to_place() {
    gtk_window_set_position(window_, GTK_WIN_POS_NONE);
    gtk_window_resize(window_, static_cast<int>(normal_rect_.width), static_cast<int>(normal_rect_.height));
    gtk_window_move(window_, normal_rect_.x, normal_rect_.y);
    // GTK maps a window maximized or fullscreen only when it was made so through GTK; the user may
    // have done either through the window manager, or undone it there.
    if (maximized_)
        gtk_window_maximize(window_);
    else
        gtk_window_unmaximize(window_);
    if (fullscreen_)
        gtk_window_fullscreen(window_);
    else
        gtk_window_unfullscreen(window_);
}

WindowRect NativeWindow::current_rect() const {
    if (!window_) return {};
    gint x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(window_, &x, &y);
    gtk_window_get_size(window_, &w, &h);
    return {x, y, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

void NativeWindow::set_normal_rect(const WindowRect& rect) {
    normal_rect_ = rect;
    gtk_window_set_default_size(window_, static_cast<int>(rect.width), static_cast<int>(rect.height));
    gtk_window_resize(window_, static_cast<int>(rect.width), static_cast<int>(rect.height));
    gtk_window_set_position(window_, GTK_WIN_POS_NONE);
    gtk_window_move(window_, rect.x, rect.y);
}

void NativeWindow::maximize() {
    if (window_) gtk_window_maximize(window_);
}

void NativeWindow::set_fullscreen() {
    if (window_) gtk_window_fullscreen(window_);
}

void NativeWindow::show() {
    post_to_main_thread([w = std::static_pointer_cast<NativeWindow>(shared_from_this())] {
        if (!w->window_) return;
        if (w->placed_ && !gtk_widget_get_visible(GTK_WIDGET(w->window_))) w->return_to_place();
        gtk_widget_show(GTK_WIDGET(w->window_));
    });
}

void NativeWindow::hide() {
    post_to_main_thread([w = std::static_pointer_cast<NativeWindow>(shared_from_this())] {
        if (w->window_) gtk_widget_hide(GTK_WIDGET(w->window_));
    });
}

void NativeWindow::unminimize() {
    post_to_main_thread([w = std::static_pointer_cast<NativeWindow>(shared_from_this())] {
        if (w->window_) gtk_window_deiconify(w->window_);
    });
}

void NativeWindow::set_focus() {
    post_to_main_thread([w = std::static_pointer_cast<NativeWindow>(shared_from_this())] {
        if (!w->window_) return;
        // A compositor hands the focus to a window that shows the token of the request to bring it
        // forward; GTK presents with it, or asks the compositor for one of its own without.
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window_));
        if (auto token = take_activation_token(); token && GDK_IS_WAYLAND_DISPLAY(display))
            gdk_wayland_display_set_startup_notification_id(display, token->c_str());
        gtk_window_present_with_time(w->window_, presentation_time(w->window_));
    });
}

void NativeWindow::minimize() {
    post_to_main_thread([w = std::static_pointer_cast<NativeWindow>(shared_from_this())] {
        if (w->window_) gtk_window_iconify(w->window_);
    });
}

void NativeWindow::toggle_maximize() {
    post_to_main_thread([w = std::static_pointer_cast<NativeWindow>(shared_from_this())] {
        if (!w->window_ || !w->config_.resizable || !w->config_.maximizable) return;
        if (w->maximized_)
            gtk_window_unmaximize(w->window_);
        else
            gtk_window_maximize(w->window_);
    });
}

void NativeWindow::close() {
    post_to_main_thread([w = std::static_pointer_cast<NativeWindow>(shared_from_this())] {
        if (w->window_) gtk_window_close(w->window_);
    });
}

void NativeWindow::set_zoom(double factor) {
    post_to_main_thread([w = std::static_pointer_cast<NativeWindow>(shared_from_this()), factor] {
        if (w->web_view_) webkit_web_view_set_zoom_level(w->web_view_, factor);
    });
}

// The urgency hint, which window managers show as _NET_WM_STATE_DEMANDS_ATTENTION.
void NativeWindow::request_attention() {
    post_to_main_thread([w = std::static_pointer_cast<NativeWindow>(shared_from_this())] {
        if (w->window_) gtk_window_set_urgency_hint(w->window_, TRUE);
    });
}

void NativeWindow::set_badge_count(std::optional<std::uint32_t> count, std::string desktop_entry) {
    // The count belongs to the application's launcher entry, not to this window's X11 properties:
    // docks and panels learn it from the session bus.
    post_to_main_thread([count, desktop_entry = std::move(desktop_entry)] { dbus::set_launcher_count(desktop_entry, count); });
}

void NativeWindow::set_icon(Image image) {
    auto w = std::static_pointer_cast<NativeWindow>(shared_from_this());
    post_to_main_thread([w = std::move(w), image = std::make_shared<Image>(std::move(image))] {
        const bool scheduled = w->pending_icon_.has_value();
        w->pending_icon_ = std::move(*image);
        if (scheduled) return;
        // Written once the loop has nothing else to do: the icon (a quarter of a megabyte for the X
        // server) never stands between the page's call and its next one, and of icons set back to
        // back only the last is written.
        using Holder = std::shared_ptr<NativeWindow>;
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) -> gboolean {
                auto& window = *static_cast<Holder*>(data);
                auto icon = std::exchange(window->pending_icon_, std::nullopt);
                if (icon && window->window_) set_window_icon(window->window_, std::move(*icon));
                return G_SOURCE_REMOVE;
            },
            new Holder(w), [](gpointer data) { delete static_cast<Holder*>(data); });
    });
}

void NativeWindow::deliver_event(std::string_view event, std::string payload) {
    post_to_main_thread([w = std::static_pointer_cast<NativeWindow>(shared_from_this()), name = std::string(event),
                         payload = std::move(payload)] {
        if (!w->web_view_ || !w->page_.listeners.contains(name)) return;
        // The event goes back as the answer to the page's standing wait, the way a command's answer
        // does, never as script: neither the name nor the payload can become script source.
        send_page_event(*w, name, payload);
    });
}

namespace {

// GTK places and sizes windows in its own units, which are device pixels divided by the window's
// scale factor (2 on a screen that GDK_SCALE or the desktop doubles).
int window_scale(GtkWindow* window) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window))); }

// Rounded down for positions, so that a point in the middle of a scaled unit stays on its monitor.
int to_units(std::int64_t pixels, int scale) {
    return static_cast<int>(pixels >= 0 ? pixels / scale : -((-pixels + scale - 1) / scale));
}
// Rounded up for sizes: never smaller than asked for.
int size_to_units(std::uint32_t pixels, int scale) {
    return std::max(1, static_cast<int>((static_cast<std::int64_t>(pixels) + scale - 1) / scale));
}

MonitorArea monitor_area(GdkMonitor* monitor) {
    // The whole area: a window laid over the monitor also covers the panels' work-area reservations.
    GdkRectangle rect{};
    gdk_monitor_get_geometry(monitor, &rect);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    return {{rect.x * scale, rect.y * scale},
            {static_cast<std::uint32_t>(std::max(0, rect.width) * scale), static_cast<std::uint32_t>(std::max(0, rect.height) * scale)}};
}

// The frame's rectangle on the root window in device pixels: the window manager's decorations
// count, and space GTK keeps for client-side shadows does not.
std::optional<GdkRectangle> outer_rect(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk) return std::nullopt;
    GdkRectangle rect{};
    gdk_window_get_frame_extents(gdk, &rect);
    const int scale = window_scale(window);
    return GdkRectangle{rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale};
}

template <class T>
Result<T> gone(const char* what) {
    return Result<T>::failure(std::string(what));
}

}  // namespace

void NativeWindow::set_position(PhysicalPoint position) {
    post_to_main_thread([w = std::static_pointer_cast<NativeWindow>(shared_from_this()), position] {
        if (!w->window_) return;
        const int scale = window_scale(w->window_);
        const int x = to_units(position.x, scale), y = to_units(position.y, scale);
        gtk_window_set_position(w->window_, GTK_WIN_POS_NONE);
        gtk_window_move(w->window_, x, y);
        ++w->placement_requests_;
        // Showing a hidden window puts it back where it last was; from now on that is here.
        w->normal_rect_.x = x;
        w->normal_rect_.y = y;
    });
}

void NativeWindow::set_size(PhysicalSize size) {
    post_to_main_thread([w = std::static_pointer_cast<NativeWindow>(shared_from_this()), size] {
        if (!w->window_) return;
        const int scale = window_scale(w->window_);
        const int width = size_to_units(size.width, scale), height = size_to_units(size.height, scale);
        // A window the user may not resize keeps its default size as its one size, and GTK would
        // ignore a resize of it alone.
        gtk_window_set_default_size(w->window_, width, height);
        gtk_window_resize(w->window_, width, height);
        ++w->placement_requests_;
        w->normal_rect_.width = static_cast<std::uint32_t>(width);
        w->normal_rect_.height = static_cast<std::uint32_t>(height);
    });
}

void NativeWindow::set_focusable(bool focusable) {
    post_to_main_thread([w = std::static_pointer_cast<NativeWindow>(shared_from_this()), focusable] {
        if (!w->window_) return;
        gtk_window_set_accept_focus(w->window_, focusable);
        // Window managers read this when the window is mapped: a window that may not take the
        // focus must not be handed it on its next showing either.
        gtk_window_set_focus_on_map(w->window_, focusable);
    });
}

void NativeWindow::set_ignore_cursor_events(bool ignore) {
    post_to_main_thread([w = std::static_pointer_cast<NativeWindow>(shared_from_this()), ignore] {
        if (!w->window_) return;
        // An empty input shape lets the X server hand every pointer event to whatever lies below;
        // none restores the whole window. GTK keeps a widget's shape and applies it again when the
        // widget is realized, so a window still hidden (not realized) is covered too.
        w->ignores_pointer_ = ignore;
        cairo_region_t* region = ignore ? cairo_region_create() : nullptr;
        gtk_widget_input_shape_combine_region(GTK_WIDGET(w->window_), region);
        if (w->web_view_ && gtk_widget_get_has_window(GTK_WIDGET(w->web_view_)))
            gtk_widget_input_shape_combine_region(GTK_WIDGET(w->web_view_), region);
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window_))) shape_input(gdk, region);
        if (region) cairo_region_destroy(region);
    });
}

namespace {

// A page that hangs does not keep its window for good.
constexpr guint page_drain_limit_seconds = 2;

void destroy_now(const std::shared_ptr<NativeWindow>& window) {
    if (GtkWindow* gtk = window->gtk_window()) gtk_widget_destroy(GTK_WIDGET(gtk));
}

}  // namespace

void NativeWindow::destroy() {
    // No close request. The window leaves the screen and the application at once, so that nothing
    // finds it on its way out; its page lives on until it has run the events already sent to it,
    // such as the last word the program had for it.
    post_to_main_thread([w = std::static_pointer_cast<NativeWindow>(shared_from_this())] {
        if (!w->window_ || w->leaving_) return;
        w->leaving_ = true;
        gtk_widget_hide(GTK_WIDGET(w->window_));
        if (auto app = w->app()) app->remove_window(*w);
        if (!w->web_view_) {
            destroy_now(w);
            return;
        }
        // The page runs script calls in the order they were made, so the answer to an empty one
        // comes once it has handled every event sent before it.
        webkit_web_view_call_async_javascript_function(
            w->web_view_, "return 0;", -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<NativeWindow>> keep(static_cast<std::shared_ptr<NativeWindow>*>(data));
                if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
                    g_object_unref(value);
                destroy_now(*keep);
            },
            new std::shared_ptr<NativeWindow>(w));
        g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, page_drain_limit_seconds,
            +[](gpointer data) -> gboolean {
                destroy_now(*static_cast<std::shared_ptr<NativeWindow>*>(data));
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<NativeWindow>(w), +[](gpointer data) { delete static_cast<std::shared_ptr<NativeWindow>*>(data); });
    });
}

Result<std::optional<MonitorArea>> NativeWindow::current_monitor() {
    using Answer = Result<std::optional<MonitorArea>>;
    return call_on_main_thread<Answer>([w = std::static_pointer_cast<NativeWindow>(shared_from_this())]() -> Answer {
               if (!w->window_) return gone<std::optional<MonitorArea>>("the window is gone");
               // A window that was never shown has no place on any monitor yet.
               GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window_));
               if (!gdk) return Answer(std::optional<MonitorArea>());
               GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
               if (!monitor) return Answer(std::optional<MonitorArea>());
               return Answer(std::optional<MonitorArea>(monitor_area(monitor)));
           })
        .value_or(gone<std::optional<MonitorArea>>("the event loop has ended"));
}

Result<std::optional<MonitorArea>> NativeWindow::primary_monitor() {
    using Answer = Result<std::optional<MonitorArea>>;
    return call_on_main_thread<Answer>([w = std::static_pointer_cast<NativeWindow>(shared_from_this())]() -> Answer {
               if (!w->window_) return gone<std::optional<MonitorArea>>("the window is gone");
               GdkMonitor* monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(w->window_)));
               if (!monitor) return Answer(std::optional<MonitorArea>());
               return Answer(std::optional<MonitorArea>(monitor_area(monitor)));
           })
        .value_or(gone<std::optional<MonitorArea>>("the event loop has ended"));
}

Result<PhysicalPoint> NativeWindow::outer_position() {
    return call_on_main_thread<Result<PhysicalPoint>>([w = std::static_pointer_cast<NativeWindow>(shared_from_this())] {
               if (!w->window_) return gone<PhysicalPoint>("the window is gone");
               auto rect = outer_rect(w->window_);
               if (!rect) return gone<PhysicalPoint>("the window has not been on screen yet");
               return Result<PhysicalPoint>(PhysicalPoint{rect->x, rect->y});
           })
        .value_or(gone<PhysicalPoint>("the event loop has ended"));
}

Result<PhysicalSize> NativeWindow::outer_size() {
    return call_on_main_thread<Result<PhysicalSize>>([w = std::static_pointer_cast<NativeWindow>(shared_from_this())] {
               if (!w->window_) return gone<PhysicalSize>("the window is gone");
               auto rect = outer_rect(w->window_);
               if (!rect) return gone<PhysicalSize>("the window has not been on screen yet");
               return Result<PhysicalSize>(
                   PhysicalSize{static_cast<std::uint32_t>(std::max(0, rect->width)), static_cast<std::uint32_t>(std::max(0, rect->height))});
           })
        .value_or(gone<PhysicalSize>("the event loop has ended"));
}

bool NativeWindow::is_visible() {
    return call_on_main_thread<bool>(
               [w = std::static_pointer_cast<NativeWindow>(shared_from_this())] { return w->window_ && gtk_widget_get_visible(GTK_WIDGET(w->window_)); })
        .value_or(false);  // no answer once the loop has ended
}

bool NativeWindow::is_focused() {
    return call_on_main_thread<bool>([w = std::static_pointer_cast<NativeWindow>(shared_from_this())] { return w->window_ && gtk_window_is_active(w->window_); })
        .value_or(false);
}

}  // namespace shell
