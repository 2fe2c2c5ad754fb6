// Which view the client mounts into the page, decided from the environment it starts in.
#pragma once

#include <string_view>

namespace app {

enum class RootMount { main, overlay };

// Both shell windows load the same page; the window label alone tells them apart. Only the exact
// label "overlay" inside the shell gets the overlay view: an unknown or empty label falls back to the
// full client, so a shell that labels windows differently still shows something usable.
RootMount root_mount_for(bool is_desktop, std::string_view window_label);

}  // namespace app
