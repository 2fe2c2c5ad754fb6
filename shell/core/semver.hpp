// Semantic versions as releases and the running program name them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct Semver {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;    // pre-release, without the "-"
    std::string build;  // build metadata, without the "+"

    // "1.2.3", "1.2.3-beta.1+abc"; leading "v" characters are skipped. None when malformed.
    static std::optional<Semver> parse(std::string_view text);
    std::string to_string() const;
};

// Precedence order: numbers, then pre-release (none ranks above any), then build metadata as the
// last tie-break so that two different releases never compare equal.
int compare(const Semver& a, const Semver& b);
inline bool operator<(const Semver& a, const Semver& b) { return compare(a, b) < 0; }
inline bool operator==(const Semver& a, const Semver& b) { return compare(a, b) == 0; }

}  // namespace shell
