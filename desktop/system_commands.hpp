// Notifications, links, autostart, zoom, close-to-tray and the tray's texts: the commands whose
// bodies reach the desktop's services.
#pragma once

namespace desktop {

// The page's zoom, held between half and double size so the layout stays usable.
double clamp_zoom(double factor);

}  // namespace desktop
