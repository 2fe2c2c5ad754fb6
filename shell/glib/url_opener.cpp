#include "shell/glib/url_opener.hpp"

#include "shell/glib/gobject_ptr.hpp"

#include <gio/gio.h>

namespace shell::glib {

bool open_with_default_handler(const std::string& uri) {
    // A NUL would cut the URI short and open a different one.
    if (uri.find('\0') != std::string::npos) return false;
    GErrorSlot error;
    return g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out());
}

}  // namespace shell::glib
