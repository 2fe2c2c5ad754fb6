// Answers requests of the shell's custom scheme from the asset table.
#pragma once

#include "shell/core/assets.hpp"

#include <functional>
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

// `policy` is the configured content-security policy; for HTML answers the page's script
// hashes are appended to its "script-src" directive. `log` receives the fallback lines; a line
// quotes at most the first 200 bytes of the requested path and says how many more there were.
AssetResponse serve_asset_request(const EmbeddedAssets& assets, std::string_view uri, std::string_view policy,
                                  const std::function<void(std::string_view)>& log);

// The policy with `hashes` appended to its "script-src" directive.
std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string_view>& hashes);

}  // namespace shell
