#include "shell/core/window_state.hpp"

#include "shell/core/files.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace shell {
namespace {

using Json = nlohmann::json;

enum class Read { ok, missing, malformed };

// JSON integers arrive as unsigned (non-negative) or signed (negative, or "-0"); fractions and
// exponents arrive as floats and are never accepted, not even "1.0".
template <class Int>
Read read_integer(const Json& record, const char* key, Int& out) {
    auto it = record.find(key);
    if (it == record.end()) return Read::missing;
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return Read::malformed;
        out = static_cast<Int>(value);
        return Read::ok;
    }
    if (it->is_number_integer()) {
        auto value = it->get<std::int64_t>();
        if (value < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
            value > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
            return Read::malformed;
        out = static_cast<Int>(value);
        return Read::ok;
    }
    return Read::malformed;
}

Read read_bool(const Json& record, const char* key, bool& out) {
    auto it = record.find(key);
    if (it == record.end()) return Read::missing;
    if (!it->is_boolean()) return Read::malformed;
    out = it->get<bool>();
    return Read::ok;
}

// Every member is read even after one is missing, so that a wrong type anywhere in the record is
// still noticed: a missing member only drops the record, a wrong one rejects the file.
Read read_record(const Json& record, WindowGeometry& g) {
    if (!record.is_object()) return Read::malformed;
    const Read results[] = {
        read_integer(record, "width", g.width),       read_integer(record, "height", g.height),
        read_integer(record, "x", g.x),               read_integer(record, "y", g.y),
        read_integer(record, "prev_x", g.prev_x),     read_integer(record, "prev_y", g.prev_y),
        read_bool(record, "maximized", g.maximized),  read_bool(record, "visible", g.visible),
        read_bool(record, "decorated", g.decorated),  read_bool(record, "fullscreen", g.fullscreen),
    };
    if (std::ranges::find(results, Read::malformed) != std::end(results)) return Read::malformed;
    if (std::ranges::find(results, Read::missing) != std::end(results)) return Read::missing;
    return Read::ok;
}

// The page draws its own title bar in this band at the top of the window; a grip of this size
// inside it is enough to drag the window back into view.
constexpr std::int64_t title_band = 32;
constexpr std::int64_t grip_width = 64;
constexpr std::int64_t grip_height = 8;

std::int64_t overlap(std::int64_t a_start, std::int64_t a_len, std::int64_t b_start, std::int64_t b_len) {
    return std::min(a_start + a_len, b_start + b_len) - std::max(a_start, b_start);
}

// One `"key":value` member of a record, after a comma unless it is the record's first.
template <class Value>
void append_member(std::string& text, std::string_view key, Value value) {
    if (text.back() != '{') text += ',';
    text += '"';
    text += key;
    text += "\":";
    if constexpr (std::is_same_v<Value, bool>) {
        text += value ? "true" : "false";
    } else {
        char digits[16];
        text.append(digits, std::to_chars(std::begin(digits), std::end(digits), value).ptr);
    }
}

}  // namespace

std::optional<WindowStates> parse_window_states(std::string_view text) try {
    const Json doc = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    WindowStates states;
    for (const auto& [label, record] : doc.items()) {
        WindowGeometry geometry;
        switch (read_record(record, geometry)) {
            case Read::ok: states.emplace(label, geometry); break;
            case Read::missing: break;
            case Read::malformed: return std::nullopt;
        }
    }
    return states;
} catch (...) {
    // Only allocation failures get here; an unreadable file and no file are treated alike.
    return std::nullopt;
}

std::string serialize_window_states(const WindowStates& states) try {
    // Written record by record: one document of all records would look every label up among the
    // ones before it (an ordered object is a list), quadratic in the number of windows.
    std::string text = "{";
    for (const auto& [label, g] : states) {
        if (text.size() > 1) text += ',';
        text += Json(label).dump(-1, ' ', false, Json::error_handler_t::replace);
        text += ":{";
        append_member(text, "width", g.width);
        append_member(text, "height", g.height);
        append_member(text, "x", g.x);
        append_member(text, "y", g.y);
        append_member(text, "prev_x", g.prev_x);
        append_member(text, "prev_y", g.prev_y);
        append_member(text, "maximized", g.maximized);
        append_member(text, "visible", g.visible);
        append_member(text, "decorated", g.decorated);
        append_member(text, "fullscreen", g.fullscreen);
        text += '}';
    }
    text += '}';
    return text;
} catch (...) {
    // Out of memory: an empty text is never a valid file, so a caller that writes it anyway only
    // makes the next start fall back to the defaults.
    return {};
}

WindowStates load_window_states(const std::filesystem::path& path, std::span<const std::string> labels) {
    auto text = read_text_file(path, window_state_file_limit);
    if (!text) return {};
    auto states = parse_window_states(*text);
    if (!states) return {};
    std::erase_if(*states, [&](const auto& entry) { return std::ranges::find(labels, entry.first) == labels.end(); });
    return std::move(*states);
}

bool placement_is_visible(const WindowGeometry& g, std::span<const MonitorRect> monitors) {
    if (g.width == 0 || g.height == 0) return false;
    // 64-bit throughout: x + width overflows 32 bits for saved values near the limits.
    const std::int64_t width = g.width;
    const std::int64_t band = std::min<std::int64_t>(g.height, title_band);
    const std::int64_t need_w = std::min(width, grip_width);
    const std::int64_t need_h = std::min(band, grip_height);
    return std::ranges::any_of(monitors, [&](const MonitorRect& m) {
        if (m.width <= 0 || m.height <= 0) return false;
        return overlap(g.x, width, m.x, m.width) >= need_w && overlap(g.y, band, m.y, m.height) >= need_h;
    });
}

RestoredSize restored_size(const WindowGeometry& g, std::span<const MonitorRect> monitors, std::uint32_t min_width,
                           std::uint32_t min_height) {
    if (g.width == 0 || g.height == 0) return {g.width, g.height};
    std::int64_t max_w = toolkit_max_window_edge, max_h = toolkit_max_window_edge;
    const MonitorRect* home = nullptr;
    std::int64_t best = 0;
    for (const auto& m : monitors) {
        if (m.width <= 0 || m.height <= 0) continue;
        const std::int64_t w = overlap(g.x, g.width, m.x, m.width), h = overlap(g.y, g.height, m.y, m.height);
        const std::int64_t area = w > 0 && h > 0 ? w * h : 0;
        if (!home || area > best) home = &m, best = area;
    }
    if (home) max_w = std::min<std::int64_t>(max_w, home->width), max_h = std::min<std::int64_t>(max_h, home->height);
    auto fit = [](std::int64_t saved, std::int64_t most, std::int64_t least) {
        least = std::min<std::int64_t>(least, toolkit_max_window_edge);
        return static_cast<std::uint32_t>(std::max(std::min(saved, most), least));
    };
    return {fit(g.width, max_w, min_width), fit(g.height, max_h, min_height)};
}

}  // namespace shell
