/*
 * Parses version strings into Semver and orders them. parse peels off the build part after the
 * first "+", then the pre-release after the first "-", and reads the rest as exactly three plain
 * numbers; compare uses compare_identifiers for the pre-release and build parts after the three
 * numbers.
 */
#include "shell/core/semver.hpp"

#include <charconv>
#include <vector>

namespace shell {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::uint64_t> number(std::string_view s) {
    // Leading zeros are refused ("01"), as is any number beyond 64 bits, which from_chars reports
    // as out of range.
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Always at least one part: "" gives one empty part, "a..b" gives "a", "", "b".
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

bool valid_identifiers(std::string_view s) {
    if (s.empty()) return false;
    for (auto part : split_dots(s)) {
        // An empty part fails, so "1.2.3-" and "1.2.3-a..b" are refused.
        if (part.empty() ||
            part.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") !=
                std::string_view::npos)
            return false;
    }
    return true;
}

// Dot-separated identifiers: numeric ones compare as numbers and rank below alphanumeric ones.
int compare_identifiers(std::string_view a, std::string_view b) {
    auto pa = split_dots(a), pb = split_dots(b);
    for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
        bool na = is_digits(pa[i]), nb = is_digits(pb[i]);
        if (na && nb) {
            // Numbers of different length: the shorter is smaller, "9" before "10"; equal lengths
            // fall through to byte order.
            if (pa[i].size() != pb[i].size()) return pa[i].size() < pb[i].size() ? -1 : 1;
        } else if (na != nb) {
            return na ? -1 : 1;
        }
        if (int c = pa[i].compare(pb[i])) return c < 0 ? -1 : 1;
    }
    // All shared parts equal: fewer parts rank lower, so "alpha" comes before "alpha.1".
    return pa.size() == pb.size() ? 0 : (pa.size() < pb.size() ? -1 : 1);
}

}  // namespace

std::optional<Semver> Semver::parse(std::string_view text) {
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    Semver v;
    // Build is cut first, so a "-" inside build metadata ("1.0.0+x-y") is not taken for a
    // pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build = text.substr(plus + 1);
        if (!valid_identifiers(v.build)) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = text.substr(dash + 1);
        if (!valid_identifiers(v.pre)) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major, v.minor = *minor, v.patch = *patch;
    return v;
}

std::string Semver::to_string() const {
    std::string s = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    if (!pre.empty()) s += '-' + pre;
    if (!build.empty()) s += '+' + build;
    return s;
}

int compare(const Semver& a, const Semver& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
        if (x != y) return x < y ? -1 : 1;
    // 1.0.0-rc.1 ranks below 1.0.0.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
    if (int c = compare_identifiers(a.pre, b.pre)) return c;
    // Without build ranks below with: "1.0.0" comes before "1.0.0+abc".
    if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
    return compare_identifiers(a.build, b.build);
}

}  // namespace shell
