// Which display server the desktop session runs: the one place that tells a Wayland session from an
// X11 one, for every part of the program that works differently on the two.
#pragma once

#include <optional>
#include <string_view>

namespace shell {

// Whether the session is a Wayland one, from XDG_SESSION_TYPE, whether WAYLAND_DISPLAY is set at
// all, and GDK_BACKEND (none: unset). A backend list that starts with "x11" means the toolkit talks
// X11 whatever the session is.
bool is_wayland_session(std::optional<std::string_view> session_type, bool wayland_display_set,
                        std::optional<std::string_view> backend);

// is_wayland_session for this process's environment as it is now. A variable that is unset or not
// valid UTF-8 counts as unset; an empty one is set.
bool wayland_session();

}  // namespace shell
