#include "desktop/commands.hpp"

namespace desktop {

bool dispatch_command(shell::CommandRequest&) { return false; }

}  // namespace desktop
