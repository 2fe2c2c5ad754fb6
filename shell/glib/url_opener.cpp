#include "shell/glib/url_opener.hpp"

#include "shell/core/paint_path.hpp"
#include "shell/glib/gobject_ptr.hpp"

#include <gio/gio.h>

namespace shell::glib {

bool open_with_default_handler(const std::string& uri) {
    // A NUL would cut the URI short and open a different one.
    if (uri.find('\0') != std::string::npos) return false;
    // The handler gets the environment the user gave us, without what we set for our web processes.
    GObjectPtr<GAppLaunchContext> context = adopt(g_app_launch_context_new());
    if (cpu_painting_set()) g_app_launch_context_unsetenv(context.get(), cpu_painting_variable);
    GErrorSlot error;
    return g_app_info_launch_default_for_uri(uri.c_str(), context.get(), error.out());
}

}  // namespace shell::glib
