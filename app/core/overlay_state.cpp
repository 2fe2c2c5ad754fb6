#include "app/core/overlay_state.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace app {

namespace {

constexpr std::array<std::string_view, 15> state_members = {
    "enabled", "visible", "key",        "lang",       "call",    "only_talking", "muted",       "deafened",
    "toasts",  "call_corner", "msg_corner", "call_at", "msg_at",  "size",         "see_through"};
constexpr std::array<std::string_view, 5> person_members = {"id", "name", "avatar", "talking", "muted"};
constexpr std::array<std::string_view, 8> toast_members = {"id",     "channel", "message", "author",
                                                           "name",   "avatar",  "place",   "line"};

// A record's members by declaration index, from either of its forms; a slot stays empty for a member
// the object leaves out. None for any other shape, a wrong array length or a repeated member.
std::optional<std::vector<const Json*>> members_of(const Json& value, std::span<const std::string_view> names) {
    std::vector<const Json*> slots(names.size(), nullptr);
    if (const Json::Array* array = value.as_array()) {
        if (array->size() != names.size()) return std::nullopt;
        for (std::size_t i = 0; i < names.size(); ++i) slots[i] = &(*array)[i];
        return slots;
    }
    const Json::Object* object = value.as_object();
    if (object == nullptr) return std::nullopt;
    for (const Json::Member& member : *object) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (member.first != names[i]) continue;
            if (slots[i] != nullptr) return std::nullopt;
            slots[i] = &member.second;
        }
    }
    return slots;
}

// Each reader answers false when its member is absent or does not fit.
bool read(const Json* value, bool& out) {
    if (value == nullptr) return false;
    const std::optional<bool> b = value->as_bool();
    if (!b) return false;
    out = *b;
    return true;
}

bool read(const Json* value, std::string& out) {
    if (value == nullptr) return false;
    const std::string* s = value->as_string();
    if (s == nullptr) return false;
    out = *s;
    return true;
}

// Whole numbers written as such: "5.0" is a fraction to this reader, as to the sender's.
bool read_integer(const Json* value, std::int64_t low, std::int64_t high, std::int64_t& out) {
    if (value == nullptr || !value->is_integer()) return false;
    const std::int64_t i = *value->as_int();
    if (i < low || i > high) return false;
    out = i;
    return true;
}

bool read(const Json* value, std::int64_t& out) {
    return read_integer(value, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                        out);
}

// Absent or null: none.
bool read_optional(const Json* value, std::optional<std::string>& out) {
    out.reset();
    if (value == nullptr || value->is_null()) return true;
    std::string text;
    if (!read(value, text)) return false;
    out = std::move(text);
    return true;
}

bool read_optional(const Json* value, std::optional<PanelAt>& out) {
    out.reset();
    if (value == nullptr || value->is_null()) return true;
    const Json::Array* array = value->as_array();
    if (array == nullptr || array->size() != 2) return false;
    const std::optional<double> x = (*array)[0].as_number();
    const std::optional<double> y = (*array)[1].as_number();
    if (!x || !y) return false;
    out = PanelAt{*x, *y};
    return true;
}

std::optional<Person> read_person(const Json& value) {
    const auto m = members_of(value, person_members);
    if (!m) return std::nullopt;
    Person p;
    const std::vector<const Json*>& s = *m;
    if (!read(s[0], p.id) || !read(s[1], p.name) || !read_optional(s[2], p.avatar) || !read(s[3], p.talking) ||
        !read(s[4], p.muted)) {
        return std::nullopt;
    }
    return p;
}

std::optional<MsgToast> read_toast(const Json& value) {
    const auto m = members_of(value, toast_members);
    if (!m) return std::nullopt;
    MsgToast t;
    const std::vector<const Json*>& s = *m;
    std::int64_t id = 0;
    if (!read_integer(s[0], 0, std::numeric_limits<std::uint32_t>::max(), id) || !read(s[1], t.channel) ||
        !read(s[2], t.message) || !read(s[3], t.author) || !read(s[4], t.name) || !read_optional(s[5], t.avatar) ||
        !read(s[6], t.place) || !read(s[7], t.line)) {
        return std::nullopt;
    }
    t.id = static_cast<std::uint32_t>(id);
    return t;
}

template <class T, class ReadOne>
bool read_list(const Json* value, std::vector<T>& out, ReadOne read_one) {
    if (value == nullptr) return false;
    const Json::Array* array = value->as_array();
    if (array == nullptr) return false;
    out.clear();
    out.reserve(array->size());
    for (const Json& item : *array) {
        std::optional<T> one = read_one(item);
        if (!one) return false;
        out.push_back(std::move(*one));
    }
    return true;
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

Json position(const std::optional<PanelAt>& at) {
    if (!at) return Json();
    return Json(Json::Array{Json((*at)[0]), Json((*at)[1])});
}

}  // namespace

Json overlay_state_json(const OverlayState& state) {
    Json::Array call;
    call.reserve(state.call.size());
    for (const Person& p : state.call) {
        call.emplace_back(Json::Object{{"id", Json(p.id)},
                                       {"name", Json(p.name)},
                                       {"avatar", optional_text(p.avatar)},
                                       {"talking", Json(p.talking)},
                                       {"muted", Json(p.muted)}});
    }
    Json::Array toasts;
    toasts.reserve(state.toasts.size());
    for (const MsgToast& t : state.toasts) {
        toasts.emplace_back(Json::Object{{"id", Json(std::int64_t{t.id})},
                                         {"channel", Json(t.channel)},
                                         {"message", Json(t.message)},
                                         {"author", Json(t.author)},
                                         {"name", Json(t.name)},
                                         {"avatar", optional_text(t.avatar)},
                                         {"place", Json(t.place)},
                                         {"line", Json(t.line)}});
    }
    return Json(Json::Object{{"enabled", Json(state.enabled)},
                             {"visible", Json(state.visible)},
                             {"key", Json(state.key)},
                             {"lang", Json(state.lang)},
                             {"call", Json(std::move(call))},
                             {"only_talking", Json(state.only_talking)},
                             {"muted", Json(state.muted)},
                             {"deafened", Json(state.deafened)},
                             {"toasts", Json(std::move(toasts))},
                             {"call_corner", Json(state.call_corner)},
                             {"msg_corner", Json(state.msg_corner)},
                             {"call_at", position(state.call_at)},
                             {"msg_at", position(state.msg_at)},
                             {"size", Json(state.size)},
                             {"see_through", Json(int{state.see_through})}});
}

std::string overlay_state_text(const OverlayState& state) { return to_json_text(overlay_state_json(state)); }

std::optional<OverlayState> read_overlay_state(const Json& value) {
    const auto m = members_of(value, state_members);
    if (!m) return std::nullopt;
    const std::vector<const Json*>& s = *m;
    OverlayState st;
    std::int64_t see_through = 0;
    if (!read(s[0], st.enabled) || !read(s[1], st.visible) || !read(s[2], st.key) || !read(s[3], st.lang) ||
        !read_list(s[4], st.call, read_person) || !read(s[5], st.only_talking) || !read(s[6], st.muted) ||
        !read(s[7], st.deafened) || !read_list(s[8], st.toasts, read_toast) || !read(s[9], st.call_corner) ||
        !read(s[10], st.msg_corner) || !read_optional(s[11], st.call_at) || !read_optional(s[12], st.msg_at) ||
        !read(s[13], st.size) || !read_integer(s[14], 0, 255, see_through)) {
        return std::nullopt;
    }
    st.see_through = static_cast<std::uint8_t>(see_through);
    return st;
}

std::optional<OverlayState> read_overlay_state(std::string_view text) {
    const std::optional<Json> value = parse_json_keep_repeats(text);
    if (!value) return std::nullopt;
    return read_overlay_state(*value);
}

std::vector<std::int64_t> visible_people(const OverlayState& state, bool unlocked) {
    std::vector<std::int64_t> ids;
    ids.reserve(state.call.size());
    for (const Person& p : state.call) {
        if (!state.only_talking || unlocked || p.talking) ids.push_back(p.id);
    }
    return ids;
}

namespace {

struct Sides {
    bool right = false;
    bool bottom = false;
};

Sides sides_of(std::string_view corner) {
    if (corner == "tr") return {true, false};
    if (corner == "bl") return {false, true};
    if (corner == "br") return {true, true};
    return {};
}

// Decimal texts of doubles, written here rather than with std::to_chars: every overload of it for
// doubles brings the C++ library's tables for exact fixed notation into the client, 110 KB, a fifth
// of its size; and the C library's printf would bring its stream machinery. Both functions write
// what std::to_chars writes in fixed notation.

// A double's magnitude as m * 2^shift exactly, m below 2^53.
struct Binary {
    std::uint64_t m;
    int shift;
};

Binary binary_of(double magnitude) {
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent
    return {static_cast<std::uint64_t>(std::ldexp(fraction, 53)), exponent - 53};
}

// Base 10^9, lowest limb first.
using Limbs = std::vector<std::uint32_t>;

void multiply(Limbs& limbs, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs) {
        const std::uint64_t product = std::uint64_t{limb} * factor + carry;
        limb = static_cast<std::uint32_t>(product % 1000000000);
        carry = product / 1000000000;
    }
    while (carry) {
        limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000));
        carry /= 1000000000;
    }
}

// The decimal digits of m * factor^times.
std::string digits_of(std::uint64_t m, std::uint32_t factor, int times) {
    Limbs limbs{static_cast<std::uint32_t>(m % 1000000000), static_cast<std::uint32_t>(m / 1000000000)};  // m < 2^53 < 10^18
    for (int i = 0; i < times; ++i) multiply(limbs, factor);
    while (limbs.size() > 1 && limbs.back() == 0) limbs.pop_back();
    std::string text = std::to_string(limbs.back());
    for (std::size_t i = limbs.size() - 1; i-- > 0;) {
        const std::string part = std::to_string(limbs[i]);
        text.append(9 - part.size(), '0');
        text += part;
    }
    return text;
}

// "inf", "-inf", "nan" or "-nan", as std::to_chars writes them.
std::string non_finite(double value) {
    return std::string(std::signbit(value) ? "-" : "") + (std::isnan(value) ? "nan" : "inf");
}

// `value` with two decimals, rounded from its exact binary value with ties to even.
std::string two_decimals(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    const std::string sign = std::signbit(value) ? "-" : "";
    const Binary b = binary_of(std::fabs(value));
    if (b.shift >= 0) return sign + digits_of(b.m, 2, b.shift) + ".00";
    // Hundredths: m * 100 / 2^k rounded, k = -shift. From k = 61 on, m * 100 < 2^60 is under half
    // of 2^k: zero.
    std::uint64_t hundredths = 0;
    if (const int k = -b.shift; k <= 60) {
        const std::uint64_t scaled = b.m * 100;
        hundredths = scaled >> k;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << k) - 1);
        const std::uint64_t half = std::uint64_t{1} << (k - 1);
        if (rest > half || (rest == half && (hundredths & 1))) ++hundredths;
    }
    const std::uint64_t cents = hundredths % 100;
    return sign + std::to_string(hundredths / 100) + (cents < 10 ? ".0" : ".") + std::to_string(cents);
}

}  // namespace

std::string panel_position_style(std::string_view corner, const std::optional<PanelAt>& at) {
    const Sides sides = sides_of(corner);
    const std::string h = sides.right ? "right:" : "left:";
    const std::string v = sides.bottom ? "bottom:" : "top:";
    if (!at) return h + "16px;" + v + "16px";
    const double px = sides.right ? 100 * (1 - (*at)[0]) : 100 * (*at)[0];
    const double py = sides.bottom ? 100 * (1 - (*at)[1]) : 100 * (*at)[1];
    return h + two_decimals(px) + "%;" + v + two_decimals(py) + "%";
}

std::string panel_look_style(std::string_view size, std::uint8_t see_through) {
    const double scale = size == "s" ? 0.85 : size == "l" ? 1.25 : 1.0;
    const double alpha = 1 + std::min(static_cast<double>(see_through), 80.0) / -100.0;
    return "background-color:rgba(12,12,34," + shortest_decimal(alpha) + ");zoom:" + shortest_decimal(scale);
}

int avatar_colour(std::int64_t id) {
    const std::uint64_t magnitude = id < 0 ? 0 - static_cast<std::uint64_t>(id) : static_cast<std::uint64_t>(id);
    return static_cast<int>(((magnitude % 4294967296ull) / 7) % 8);
}

PanelAt dragged_position(std::string_view corner, const PanelRect& start, double dx, double dy, double width,
                         double height) {
    const Sides sides = sides_of(corner);
    if (!(width > 0)) width = 1;
    if (!(height > 0)) height = 1;
    const double x = ((sides.right ? start.right : start.left) + dx) / width;
    const double y = ((sides.bottom ? start.bottom : start.top) + dy) / height;
    // NaN from a broken reading clamps to 0 rather than travel on.
    const auto clamp01 = [](double v) { return v >= 0 ? std::min(v, 1.0) : 0.0; };
    return {clamp01(x), clamp01(y)};
}

std::string shortest_decimal(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    const std::string sign = std::signbit(value) ? "-" : "";
    const double magnitude = std::fabs(value);
    const Binary b = binary_of(magnitude);
    if (magnitude == 0) return sign + "0";
    // A whole number is written with all its digits.
    if (b.shift >= 0) return sign + digits_of(b.m, 2, b.shift);
    if (std::trunc(magnitude) == magnitude) return sign + std::to_string(static_cast<std::uint64_t>(magnitude));
    // Otherwise the fewest significant digits that read back as the same double: the exact value is
    // m * 5^k / 10^k, k = -shift; of the two p-digit decimals around it the nearer is taken when it
    // reads back, else the other, for p = 1, 2, ... (17 always reads back).
    const int k = -b.shift;
    const std::string exact = digits_of(b.m, 5, k);  // the value's digits; the point is k from the right
    const int length = static_cast<int>(exact.size());
    for (int p = 1;; ++p) {
        const int kept = std::min(p, length);
        const std::string down = exact.substr(0, static_cast<std::size_t>(kept));
        std::string up = down;  // down plus one in its last digit; may grow a digit, as 99 -> 100
        int at = kept - 1;
        while (at >= 0 && up[static_cast<std::size_t>(at)] == '9') up[static_cast<std::size_t>(at--)] = '0';
        if (at >= 0) ++up[static_cast<std::size_t>(at)];
        else up.insert(up.begin(), '1');
        const int exponent = length - kept - k;  // candidate = digits * 10^exponent (`up` grown keeps it)
        // Which is nearer: the dropped digits against half of one unit in the last kept digit.
        const std::string dropped = exact.substr(static_cast<std::size_t>(kept));
        const int against = dropped.empty() ? -1 : dropped.compare("5" + std::string(dropped.size() - 1, '0'));
        const bool up_nearer = against > 0 || (against == 0 && (down.back() - '0') % 2 == 1);
        const std::string& nearer = up_nearer ? up : down;  // `down` itself when nothing was dropped
        const std::string& farther = up_nearer ? down : up;
        const auto reads_back = [&](const std::string& digits) {
            const std::string text = digits + "e" + std::to_string(exponent);
            return std::strtod(text.c_str(), nullptr) == magnitude;
        };
        std::string chosen;
        if (dropped.empty() || reads_back(nearer)) chosen = nearer;
        else if (reads_back(farther)) chosen = farther;
        else continue;
        // Place the point: the value is not whole, so it falls inside or before the digits.
        int point = static_cast<int>(chosen.size()) + exponent;  // digits before the point
        while (!chosen.empty() && chosen.back() == '0' && point < static_cast<int>(chosen.size())) chosen.pop_back();
        if (point > 0) return sign + chosen.substr(0, static_cast<std::size_t>(point)) + "." + chosen.substr(static_cast<std::size_t>(point));
        return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + chosen;
    }
}

}  // namespace app
