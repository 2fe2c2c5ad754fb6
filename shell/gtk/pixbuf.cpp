#include "shell/gtk/pixbuf.hpp"

#include "shell/core/image.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <utility>
#include <vector>

namespace shell {

glib::GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const Image& image) {
    if (!image_usable(image)) return nullptr;
    glib::GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
    return glib::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                 static_cast<int>(image.height), static_cast<int>(image.width * 4)));
}

namespace {

// The icon last set through `set_window_icon`, kept on the window itself.
constexpr char window_icon_key[] = "brivel-window-icon";

// Writes _NET_WM_ICON of a realized X11 window straight from the RGBA, as the one icon of its list.
// GTK's own way costs a pixel buffer, a list of its own and an X pixmap of the icon for WM_HINTS,
// which only window managers that predate _NET_WM_ICON read (that one keeps the icon set at
// start). False when the window has no X11 window yet, or the list would not fit one request.
bool write_net_wm_icon(GtkWindow* window, const Image& image) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return false;
    GdkDisplay* display = gdk_window_get_display(gdk_window);
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    auto cardinals = x_icon_cardinals(image);
    long longest = XExtendedMaxRequestSize(xdisplay);  // in 4-byte units, as the cardinals go out
    if (longest == 0) longest = XMaxRequestSize(xdisplay);
    if (cardinals.empty() || static_cast<long>(cardinals.size()) > longest - 100) return false;
    gdk_x11_display_error_trap_push(display);  // a window destroyed meanwhile is no failure of ours
    XChangeProperty(xdisplay, GDK_WINDOW_XID(gdk_window),
                    gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(cardinals.data()), static_cast<int>(cardinals.size()));
    gdk_x11_display_error_trap_pop_ignored(display);
    return true;
}

// GTK writes the icon it knows whenever the window is realized (again); the last one set here goes
// over it.
void on_realize(GtkWidget* widget, gpointer) {
    if (auto* icon = static_cast<const Image*>(g_object_get_data(G_OBJECT(widget), window_icon_key)))
        write_net_wm_icon(GTK_WINDOW(widget), *icon);
}

}  // namespace

void set_window_icon(GtkWindow* window, Image image) {
    auto* last = static_cast<const Image*>(g_object_get_data(G_OBJECT(window), window_icon_key));
    if (!image_usable(image) || (last && same_image(*last, image))) return;
    if (!write_net_wm_icon(window, image)) {
        // Not realized yet, or not on X11: GTK writes the icon itself when it can.
        auto pixbuf = pixbuf_from_rgba(image);
        if (!pixbuf) return;
        gtk_window_set_icon(window, pixbuf.get());
    }
    if (!last) g_signal_connect_after(window, "realize", G_CALLBACK(on_realize), nullptr);
    g_object_set_data_full(G_OBJECT(window), window_icon_key, new Image(std::move(image)),
                           [](gpointer icon) { delete static_cast<Image*>(icon); });
}

namespace {

glib::GObjectPtr<GdkPixbuf> decode_png(std::span<const std::uint8_t> file) {
    glib::GObjectPtr<GdkPixbufLoader> loader = glib::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return nullptr;
    const bool written = gdk_pixbuf_loader_write(loader.get(), file.data(), file.size(), nullptr);
    if (!gdk_pixbuf_loader_close(loader.get(), nullptr) || !written) return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    return pixbuf ? glib::GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf))) : nullptr;
}

}  // namespace

void set_window_icon_list(GtkWindow* window, const Image& small, std::span<const std::span<const std::uint8_t>> files) {
    if (g_object_get_data(G_OBJECT(window), window_icon_key)) return;
    std::vector<glib::GObjectPtr<GdkPixbuf>> pictures;
    if (auto pixbuf = pixbuf_from_rgba(small)) pictures.push_back(std::move(pixbuf));
    for (auto file : files)
        if (auto pixbuf = decode_png(file)) pictures.push_back(std::move(pixbuf));
    if (pictures.size() < 2) return;  // only the one the window already has
    auto edge = [](const glib::GObjectPtr<GdkPixbuf>& p) { return gdk_pixbuf_get_width(p.get()); };
    GList* list = nullptr;
    std::vector<glib::GObjectPtr<GdkPixbuf>> made;
    for (int size : window_icon_sizes) {
        const glib::GObjectPtr<GdkPixbuf>* source = nullptr;
        for (const auto& picture : pictures)
            if (edge(picture) >= size && (!source || edge(picture) < edge(*source))) source = &picture;
        if (!source) continue;
        if (edge(*source) == size) {
            list = g_list_append(list, source->get());
        } else {
            made.push_back(glib::adopt(gdk_pixbuf_scale_simple(source->get(), size, size, GDK_INTERP_HYPER)));
            if (made.back()) list = g_list_append(list, made.back().get());
        }
    }
    gtk_window_set_icon_list(window, list);  // takes its own references
    g_list_free(list);
}

}  // namespace shell
