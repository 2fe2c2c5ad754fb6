// The settings screen of the main view.
#pragma once

#include "app/web/dom.hpp"

namespace app::web {

// Builds the screen with the sections that apply where the page runs; each section reads what it
// shows when it is built (the system section asks the shell for the login entry).
El settings_view();

}  // namespace app::web
