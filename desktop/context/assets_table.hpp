// The program's asset table. Its definition is generated at build time from the front-end build
// (brivel_embed_assets in cmake/EmbedAssets.cmake), so the front end travels inside the executable.
#pragma once

#include "shell/core/assets.hpp"

namespace desktop {

// A view over constant tables that live as long as the process; cheap to call more than once.
shell::EmbeddedAssets embedded_assets();

}  // namespace desktop
