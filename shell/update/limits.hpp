// Every bound the update client puts on the release host, in one place.
//
// The start-up check runs before the main window is shown, so whatever the host does (gone,
// silently dropping connections, answering a byte a minute) the window must come within a bound:
// connecting plus the whole feed request is that bound. Downloads are not limited in total, only
// against stalling, since a large package on a slow line is legitimate.
#pragma once

#include <chrono>
#include <cstddef>

namespace shell::update {

using namespace std::chrono_literals;

// Name lookup and TCP + TLS connect. A healthy host connects in well under a second even across
// continents; four seconds rides out one lost SYN (the kernel's first retransmission is at 1 s,
// the second at 3 s) without keeping the window back for long.
inline constexpr std::chrono::milliseconds connect_limit = 4s;

// The whole feed request, connect included: the feed is a few hundred bytes. This is the longest
// a start with an unreachable or dawdling host holds back the main window (per endpoint; the
// configuration has one).
inline constexpr std::chrono::milliseconds feed_limit = 6s;

// A download fails when no byte arrives for this long; a slow but moving download goes on.
inline constexpr std::chrono::seconds download_stall_limit = 30s;

// The feed document: real ones are well under 4 KiB.
inline constexpr std::size_t feed_max_bytes = 1 << 20;
// How deeply the feed's JSON may nest; the document needs three levels.
inline constexpr int feed_max_depth = 16;

// A package larger than this is refused even when the host announces it; a package is also never
// allowed to exceed the length it announced.
inline constexpr std::size_t package_max_bytes = std::size_t{1} << 30;

// Redirects followed for one request.
inline constexpr long max_redirects = 5;

}  // namespace shell::update
