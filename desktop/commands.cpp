#include "desktop/commands.hpp"

namespace desktop {

bool dispatch_command(shell::AppHandle&, shell::CommandRequest&) { return false; }

}  // namespace desktop
