// The pages' RGBA images as the toolkit's pixel buffers and as window icons.
#pragma once

#include "shell/core/config.hpp"
#include "shell/glib/gobject_ptr.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <span>

namespace shell {

// A copy of the image's straight (not premultiplied) RGBA rows, as GdkPixbuf keeps them too;
// none when the image is not usable.
glib::GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const Image& image);

// Makes the image the window's icon, where task bars and window managers read it (_NET_WM_ICON
// on X11); nothing when the image is not usable or is the icon set last. Main thread.
void set_window_icon(GtkWindow* window, Image image);

// Sizes a task switcher, a task bar and a title bar pick from: the icon theme's usual ones.
inline constexpr int window_icon_sizes[] = {16, 24, 32, 48, 64, 128, 256};

// The window's icon list at every one of `window_icon_sizes`: each size from `small` or one of the
// PNG `files` when one has it exactly, else scaled down from the smallest larger picture. Nothing
// when an icon was set with `set_window_icon` (the page's choice stays), or when no file decodes.
// Main thread.
void set_window_icon_list(GtkWindow* window, const Image& small, std::span<const std::span<const std::uint8_t>> files);

}  // namespace shell
