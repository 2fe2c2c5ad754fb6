// The overlay window over games: its commands from the pages.
#include "desktop/command_table.hpp"
#include "desktop/commands.hpp"

namespace desktop {

CommandAnswer OverlaySet::run(const App&, OverlaySet&) { return not_available(name); }

CommandAnswer OverlayReady::run(const App&, OverlayReady&) { return not_available(name); }

CommandAnswer OverlayUnlock::run(const App&, OverlayUnlock&) { return not_available(name); }

CommandAnswer OverlayAction::run(const App&, OverlayAction&) { return not_available(name); }

CommandAnswer OverlaySupported::run(const App&, OverlaySupported&) { return not_available(name); }

}  // namespace desktop
