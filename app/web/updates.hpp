// The mobile host's update banner; the rest of the update flow is declared in desktop.hpp.
#pragma once

#include "app/web/dom.hpp"

namespace app::web {

// The place of the banner: it shows the offer's version with "Download" and "Later" while an offer
// stands and the user has not put it off, and holds nothing otherwise.
El update_banner();

}  // namespace app::web
