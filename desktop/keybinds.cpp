// Global keybinds: the page's binds registered with the global-shortcut service.
#include "desktop/command_table.hpp"
#include "desktop/commands.hpp"

namespace desktop {

CommandAnswer SetKeybinds::run(const App&, SetKeybinds&) { return not_available(name); }

}  // namespace desktop
