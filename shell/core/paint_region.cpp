/*
 * Turns the page's "rects" argument into the window's paint region: each box is checked coordinate
 * by coordinate, and the first bad box fails the whole call, so the caller keeps the region it
 * had.
 */
#include "shell/core/paint_region.hpp"

namespace shell {

namespace {

// 2^24 = 16,777,216 CSS pixels, the bound on a position either way and on a size upwards.
constexpr std::int64_t coordinate_limit = std::int64_t{1} << 24;

std::optional<std::int32_t> coordinate(const nlohmann::json& value, bool size) {
    if (!value.is_number_integer()) return std::nullopt;
    // A value above 2^63 would not fit get<int64_t>, so any unsigned value over the limit is
    // refused before the signed read.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > coordinate_limit) return std::nullopt;
    const std::int64_t n = value.get<std::int64_t>();
    // Positions may go down to -2^24 but sizes only to 0: [-10, 0, 0, 5] is taken, an empty box at
    // x -10.
    if (n > coordinate_limit || n < (size ? 0 : -coordinate_limit)) return std::nullopt;
    return static_cast<std::int32_t>(n);
}

}  // namespace

Result<std::optional<std::vector<PaintRect>>> read_paint_region(const nlohmann::json& args) {
    using Answer = Result<std::optional<std::vector<PaintRect>>>;
    const auto bad = [] { return Answer::failure("paint_region: \"rects\" must be null or a list of [x, y, width, height]"); };
    // A missing "rects" is an error, unlike an explicit null, which means the whole window.
    if (!args.is_object()) return bad();
    auto it = args.find("rects");
    if (it == args.end()) return bad();
    if (it->is_null()) return Answer(std::nullopt);
    if (!it->is_array()) return bad();
    std::vector<PaintRect> rects;
    // Capped so a huge list does not reserve a huge buffer first.
    rects.reserve(std::min(it->size(), max_paint_rects));
    for (const auto& box : *it) {
        if (!box.is_array() || box.size() != 4) return bad();
        auto x = coordinate(box[0], false), y = coordinate(box[1], false);
        auto width = coordinate(box[2], true), height = coordinate(box[3], true);
        if (!x || !y || !width || !height) return bad();
        rects.push_back({*x, *y, *width, *height});
    }
    // Checked only after every box passed, so a long list with one bad box is still an error, not
    // the whole window.
    if (rects.size() > max_paint_rects) return Answer(std::nullopt);
    return Answer(std::move(rects));
}

}  // namespace shell
