// The release feed: the JSON document a release host publishes for its newest release, and how a
// running installation reads its own package out of it.
#pragma once

#include "shell/core/result.hpp"
#include "shell/core/semver.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::update {

// A found update: what the feed said, and which package is this installation's.
struct UpdateDescription {
    std::string version;          // semantic version, no leading "v"
    std::string current_version;  // the running program's
    std::string download_url;
    std::string signature;  // Base64 of the minisign signature file
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
};

// Who asks: the running version and the platform-key parts.
struct Installation {
    Semver version;
    std::string target;        // "linux"
    std::string arch;          // "x86_64", "aarch64", ...
    std::string package_kind;  // "appimage", "deb", "rpm" or "unknown"
};

// The processor architecture's name as platform keys spell it.
std::string_view build_arch();

// Platform keys, most specific first: with the package kind, then without it (a kind of
// "unknown" adds no key of its own).
std::vector<std::string> platform_keys(const Installation& installation);

// The endpoint address with "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}"
// replaced, in plain or percent-encoded form.
std::string fill_placeholders(std::string_view endpoint, const Installation& installation);

// Whether `text` is an RFC 3339 date-time ("2024-05-01T12:00:00Z", "...T12:00:00.5+02:00").
bool is_rfc3339(std::string_view text);

// Reads a feed body. None when the release is not newer than the running version; a failure when
// the document is invalid or names no package for this installation.
Result<std::optional<UpdateDescription>> read_feed(std::string_view body, const Installation& installation);

}  // namespace shell::update
