// The main window's own title bar: the window has no native frame, so the page draws one.
#pragma once

#include "app/web/dom.hpp"

namespace app::web {

// The bar with its name, the update button while an update is offered, and the window buttons. The
// bar and its name carry the shell's drag attribute: a press there moves the window, a double click
// toggles maximize (the shell's page script does both).
El titlebar();

}  // namespace app::web
