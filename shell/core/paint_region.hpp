// Where a see-through window's page paints. The engine redraws such a window whole at every frame
// it makes, which costs this program and the display server a blend of the whole screen for a few
// small panels; the page object tells the shell the boxes of what the page shows, and the window
// redraws only there (and where those boxes were, to clear what left).
#pragma once

#include "shell/core/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace shell {

struct PaintRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;  // in the page's CSS pixels
};

// More boxes than this and the region is taken as the whole window.
inline constexpr std::size_t max_paint_rects = 64;

// Reads {"rects": [[x, y, width, height], ...]} or {"rects": null}. Null, or more than
// `max_paint_rects` boxes, is the whole window (nullopt); a box is four integers within ±2^24 with
// no negative size, and anything else is an error that leaves the region as it was.
Result<std::optional<std::vector<PaintRect>>> read_paint_region(const nlohmann::json& args);

}  // namespace shell
