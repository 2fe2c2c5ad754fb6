#include "shell/gtk/pixbuf.hpp"

#include "shell/core/image.hpp"

namespace shell {

glib::GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const Image& image) {
    if (!image_usable(image)) return nullptr;
    glib::GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
    return glib::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                 static_cast<int>(image.height), static_cast<int>(image.width * 4)));
}

}  // namespace shell
