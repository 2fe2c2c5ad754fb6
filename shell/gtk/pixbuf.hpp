// The pages' RGBA images as the toolkit's pixel buffers.
#pragma once

#include "shell/core/config.hpp"
#include "shell/glib/gobject_ptr.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace shell {

// A copy of the image's straight (not premultiplied) RGBA rows, as GdkPixbuf keeps them too;
// none when the image is not usable.
glib::GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const Image& image);

}  // namespace shell
