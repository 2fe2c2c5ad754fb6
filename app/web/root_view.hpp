// The root of the client: what it mounts into the page at start.
#pragma once

namespace app::web {

// Builds the view for this window into the page's body and starts what the view needs from the
// shell. Runs once, from the start export.
void root_view();

}  // namespace app::web
