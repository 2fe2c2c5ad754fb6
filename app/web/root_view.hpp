// The root of the client: what it mounts into the page at start.
#pragma once

#include "app/core/cell.hpp"

namespace app::web {

// Builds the view for this window into the page's body. Runs once, from the start export.
void root_view();

// Whether this window has the input focus; follows the window's focus and blur events.
const Cell<bool>& window_focused();

}  // namespace app::web
