// D-Bus strings must be valid UTF-8 without NUL, while the texts we send (arguments, paths, a
// page's notification) are arbitrary bytes: broken sequences and NULs become U+FFFD.
#pragma once

#include "shell/glib/gobject_ptr.hpp"

#include <string_view>

namespace shell::dbus {

inline glib::GCharsPtr<> bus_text(std::string_view text) {
    return glib::GCharsPtr<>(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}

}  // namespace shell::dbus
