// Answers requests of the shell's custom scheme from the asset table.
#pragma once

#include "shell/core/assets.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// The page origin: scheme and loopback host of every page the shell serves.
inline constexpr std::string_view asset_scheme = "brivel";
inline constexpr std::string_view asset_host = "localhost";
inline constexpr std::string_view asset_origin = "brivel://localhost";

struct AssetResponse {
    int status = 200;
    std::string served_key;     // the table key that answered
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Security-Policy, Access-Control-Allow-Origin
    ByteBuffer body;
};

// The last large file served, decompressed, for a short while. The page asks for the client twice
// at every start (its preload, then the fetch the client is compiled from), and WebKit cannot hand
// the preloaded answer to that fetch: the crossorigin preload carries an Origin header that a
// same-origin fetch never does, and a raw resource is reused only for a request with the same
// headers. Holding the bytes between the two spares the second decompression.
// At most one file is held; it goes when it has answered one more request, when another large file
// takes its place, or when its time is up, whichever comes first.
// Safe to share between threads: each call holds the lock only for itself, never while a file is
// decompressed, so a thread asking for the deadline never waits for another's decompression.
class RecentAsset {
public:
    using Clock = std::chrono::steady_clock;
    // Only the client is this large; smaller files cost too little to decompress to be worth holding.
    static constexpr std::size_t min_size = 64 * 1024;
    // Long enough for the page's loader to arrive on a loaded machine, short enough that a start
    // whose second request never comes (a damaged loader) does not keep the bytes for good.
    static constexpr Clock::duration lifetime = std::chrono::seconds(20);

    // The held bytes of `file` (any key naming the same stream) while fresh; they are no longer held.
    std::optional<ByteBuffer> take(const AssetFile& file, Clock::time_point now);
    // Holds a copy of `bytes`, the decompressed `file`, if it is large enough.
    void keep(const AssetFile& file, const ByteBuffer& bytes, Clock::time_point now);
    // Lets the bytes go once their time is up.
    void expire(Clock::time_point now);
    // When the held bytes' time is up; none while nothing is held.
    std::optional<Clock::time_point> deadline() const;
    std::size_t held_bytes() const;

private:
    void expire_locked(Clock::time_point now);
    void clear();

    mutable std::mutex mutex_;

    std::span<const std::uint8_t> stream_;  // identifies the file: keys may share one stream
    ByteBuffer bytes_;
    Clock::time_point until_{};
};

// `policy` is the configured content-security policy; for HTML answers the page's script
// hashes are appended to its "script-src" directive. `log` receives the fallback lines; a line
// quotes at most the first 200 bytes of the requested path and says how many more there were.
// With `recent`, a large file's bytes are taken from it when held and kept in it when decompressed.
AssetResponse serve_asset_request(const EmbeddedAssets& assets, std::string_view uri, std::string_view policy,
                                  const std::function<void(std::string_view)>& log, RecentAsset* recent = nullptr,
                                  RecentAsset::Clock::time_point now = {});

// The policy with `hashes` appended to its "script-src" directive.
std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string_view>& hashes);

}  // namespace shell
