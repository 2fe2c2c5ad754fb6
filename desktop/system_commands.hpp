// Notifications, links, autostart, zoom, close-to-tray and the tray's texts: the commands whose
// bodies reach the desktop's services.
#pragma once

#include <string_view>

namespace desktop {

// The page's zoom, held between half and double size so the layout stays usable.
double clamp_zoom(double factor);

// A text that open_url hands to the desktop: one starting with "https://" or "http://", exactly
// these bytes in lower case. Other schemes, upper case and relative paths stay in the program.
bool is_web_link(std::string_view url);

}  // namespace desktop
