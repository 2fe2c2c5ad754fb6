#include "shell/core/image.hpp"

#include <cstdint>
#include <limits>

namespace shell {

bool image_usable(const Image& image) {
    constexpr std::uint32_t widest = std::numeric_limits<std::int32_t>::max() / 4;
    if (image.width == 0 || image.height == 0 || image.width > widest || image.height > widest) return false;
    const std::size_t bytes = image.rgba.size();
    if (bytes % 4 != 0) return false;
    const std::size_t pixels = bytes / 4;
    return pixels % image.width == 0 && pixels / image.width == image.height;
}

}  // namespace shell
