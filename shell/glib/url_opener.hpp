// Links go to the desktop's default handler for their scheme, the way a file manager opens them.
#pragma once

#include <string>

namespace shell::glib {

// Starts the default handler with the URI as its argument (no shell is involved). False when there
// is none or it cannot be started. Does not wait for the handler.
bool open_with_default_handler(const std::string& uri);

}  // namespace shell::glib
