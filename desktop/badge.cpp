// The unread badge, the tray image and the application icon, as the page draws them.
#include "desktop/command_table.hpp"
#include "desktop/commands.hpp"

namespace desktop {

CommandAnswer SetBadge::run(const App&, SetBadge&) { return not_available(name); }

CommandAnswer SetAppIcon::run(const App&, SetAppIcon&) { return not_available(name); }

}  // namespace desktop
