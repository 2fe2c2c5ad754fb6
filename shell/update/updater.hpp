// The update client: asks the release feed, fetches a package, checks its signature and puts it in
// place of the installed program. Every step answers a failure as a value; none prints or shows.
#pragma once

#include "shell/core/result.hpp"
#include "shell/update/feed.hpp"
#include "shell/update/http.hpp"
#include "shell/update/minisign.hpp"
#include "shell/update/package.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace shell::update {

// How the running program was installed and whom it trusts, fixed when it was built.
struct Channel {
    std::string package_kind = "unknown";  // "appimage", "deb" or "unknown"
    // A build made for testing, and only such a build, asks a release host of the tests': its
    // feed address, the key its packages are signed with, and the roots its certificate comes from
    // (instead of the system's). Every shipped build leaves them empty.
    std::optional<std::string> endpoint;
    std::optional<std::string> pubkey;
    std::optional<std::string> ca_file;
};

struct Updater {
    std::vector<std::string> endpoints;  // https only
    std::string pubkey;                  // Base64 of the minisign public-key file
    Installation installation;
    Channel channel;
};

// From the configuration's "updater" settings ("endpoints", "pubkey"). Fails when an endpoint is
// not https, or the key is missing or unreadable.
Result<Updater> make_updater(const nlohmann::ordered_json& settings, const Semver& running, Channel channel);

// The client's own product name and version.
std::string user_agent(const Updater& updater);

// Asks each endpoint in turn until one answers a valid feed: a newer release for this system, or
// none (no newer release, or 204 No Content). A failure when no endpoint gave a valid document.
// Each request ends within feed_limit, and all of them by `deadline` when there is one.
Result<std::optional<UpdateDescription>> update_query(const Updater& updater,
                                                      std::optional<Clock::time_point> deadline = std::nullopt);

// Fetches the package into its file (package_file_for) as it arrives, its signature checked on the
// way; the file only when the package verifies. A download slower than the floor rate fails, and
// one still running at `deadline` too.
Result<PackageFile> download_update(const Updater& updater, const UpdateDescription& update,
                                    std::optional<Clock::time_point> deadline = std::nullopt);

// Checks the signature of the package's file again, reading it from the start.
Result<Verified> verify_update_signature(const Updater& updater, const UpdateDescription& update,
                                         const PackageFile& package);

}  // namespace shell::update
