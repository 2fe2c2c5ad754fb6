// Every bound the update client puts on the release host and on what it keeps, in one place.
//
// The start-up update runs before the main window is shown, so whatever the hosts do (gone,
// silently dropping connections, stalling half-way, answering two bytes a second, sending for ever)
// the window must come within one bound: `startup_limit` covers the feed request and the package's
// download together. When it runs out, the start-up update gives up and the window shows; the page's
// own later check offers the update then. Outside start-up a download has no total limit, since a
// large package on a slow line is legitimate, but it must keep moving: one slower than
// `download_floor_rate` over `download_floor_window` fails as a stalled one does.
//
// A package goes to a file as it arrives and is never held in memory, so no bound here scales what
// a check keeps in memory; `package_max_bytes` bounds the disk it may take.
#pragma once

#include <chrono>
#include <cstddef>

namespace shell::update {

using namespace std::chrono_literals;

// Name lookup and TCP + TLS connect. A healthy host connects in well under a second even across
// continents; four seconds rides out one lost SYN (the kernel's first retransmission is at 1 s,
// the second at 3 s).
inline constexpr std::chrono::milliseconds connect_limit = 4s;

// The whole feed request, connect included: the feed is a few hundred bytes.
inline constexpr std::chrono::milliseconds feed_limit = 6s;

// The longest the start-up update holds the main window back: the feed request and the download
// (what is left of this after the feed). Checking the downloaded file's signature and renaming it
// into place follow without a clock; they take a moment bounded by `package_max_bytes`.
inline constexpr std::chrono::milliseconds startup_limit = 15s;

// The slowest download that goes on: fewer bytes than this per second, averaged over the window,
// ends it. A dial-up line still carries some 7 KB a second; a silent or stalled host fails after the
// window, a trickling one too.
inline constexpr long download_floor_rate = 4096;  // bytes per second
inline constexpr std::chrono::seconds download_floor_window = 20s;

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
