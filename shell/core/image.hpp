// Checks on the RGBA images the pages hand over before any toolkit or bus protocol sees them.
#pragma once

#include "shell/core/config.hpp"

namespace shell {

// The image holds exactly width × height × 4 bytes and is not empty, and a row of it in bytes
// fits a signed 32-bit count, which is how the toolkit and the tray protocols take sizes. Checked
// by division: the product of two sizes a page chose may not fit even 64 bits.
bool image_usable(const Image& image);

}  // namespace shell
