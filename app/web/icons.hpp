// The client's inline pictures: named icons and the title bar's window glyphs.
#pragma once

#include <string_view>

#include "app/web/dom.hpp"

namespace app::web {

// A <span class="icon"> holding the icon's SVG, drawn in the current text colour; an unknown name
// gives an empty span. Names: "lock", "mic", "mic-off", "headphones", "headphones-off", "hangup",
// "download".
El svg_icon(std::string_view name);

enum class WindowGlyph { minimise, maximise, close };
// The 10 × 10 line drawings of the title bar's buttons.
El window_glyph(WindowGlyph glyph);

}  // namespace app::web
