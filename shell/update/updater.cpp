/*
 * Turns the "updater" settings into an Updater, asks its feed endpoints for a newer release, and
 * downloads and checks a package. Channel overrides from the build take the place of the
 * configured endpoints and key before either is checked. download_update sends each arriving piece
 * both to a MinisignCheck and to the package file, then gives the verdict by reading that file.
 * verify_update_signature checks the same file again later, using the key and signature kept in
 * the Updater and UpdateDescription.
 */
#include "shell/update/updater.hpp"

#include "shell/update/http.hpp"
#include "shell/update/install.hpp"
#include "shell/update/limits.hpp"

#include <algorithm>
#include <cctype>

namespace shell::update {

Result<Updater> make_updater(const nlohmann::ordered_json& settings, const Semver& running, Channel channel) {
    using R = Result<Updater>;
    if (!settings.is_object()) return R::failure("no updater settings");
    Updater updater;
    nlohmann::ordered_json configured = settings;
    // The test endpoint replaces the whole configured list rather than adding to it.
    if (channel.endpoint) configured["endpoints"] = nlohmann::ordered_json::array({*channel.endpoint});
    if (channel.pubkey) configured["pubkey"] = *channel.pubkey;
    auto endpoints = configured.find("endpoints");
    if (endpoints == configured.end() || !endpoints->is_array() || endpoints->empty())
        return R::failure("no update endpoints");
    for (const auto& endpoint : *endpoints) {
        if (!endpoint.is_string()) return R::failure("an update endpoint is not a text");
        auto url = endpoint.get<std::string>();
        // Compared without regard to case, as URL schemes are.
        if (url.size() < 8 || !std::equal(url.begin(), url.begin() + 8, "https://",
                                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return R::failure("update endpoints must be https");
        updater.endpoints.push_back(std::move(url));
    }
    auto pubkey = configured.find("pubkey");
    if (pubkey == configured.end() || !pubkey->is_string()) return R::failure("no update key");
    updater.pubkey = pubkey->get<std::string>();
    // The key is parsed here only so that an unreadable one fails at once; the Base64 text is what
    // later checks take.
    if (auto key = parse_minisign_key(updater.pubkey); !key) return R::failure(key.error());
    updater.installation = {running, "linux", std::string(build_arch()), channel.package_kind};
    updater.channel = std::move(channel);
    return updater;
}

std::string user_agent(const Updater& updater) {
    return "Brivel-updater/" + updater.installation.version.to_string();
}

Result<std::optional<UpdateDescription>> update_query(const Updater& updater,
                                                      std::optional<Clock::time_point> deadline) {
    using R = Result<std::optional<UpdateDescription>>;
    // Each failing endpoint overwrites this, so the error returned is the last endpoint's; this
    // text stays only when the list is empty.
    std::string last_error = "no update endpoints";
    for (const auto& endpoint : updater.endpoints) {
        HttpGet get{
            .url = fill_placeholders(endpoint, updater.installation),
            .headers = {"Accept: application/json", "User-Agent: " + user_agent(updater)},
            .https_only = true,
            .ca_file = updater.channel.ca_file,
            .connect_limit = connect_limit,
            .total_limit = feed_limit,
            .deadline = deadline,
            .max_bytes = feed_max_bytes,
        };
        auto response = http_get(get);
        if (!response) {
            last_error = response.error();
            continue;
        }
        long status = response.value().status;
        // A 204 from any endpoint means no update and ends the search without asking the remaining
        // endpoints.
        if (status == 204) return std::optional<UpdateDescription>{};
        if (status < 200 || status > 299) {
            last_error = "the feed answered status " + std::to_string(status);
            continue;
        }
        // A 2xx body that read_feed rejects also moves on to the next endpoint.
        const auto& body = response.value().body;
        auto feed = read_feed(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
                              updater.installation);
        if (feed) return feed;
        last_error = feed.error();
    }
    return R::failure(last_error);
}

Result<Verified> verify_update_signature(const Updater& updater, const UpdateDescription& update,
                                         const PackageFile& package) {
    return verify_minisign_file(updater.pubkey, update.signature, package.fd(), update.version);
}

Result<PackageFile> download_update(const Updater& updater, const UpdateDescription& update,
                                    std::optional<Clock::time_point> deadline) {
    using R = Result<PackageFile>;
    // Everything but the package's own bytes is checked before a byte is fetched.
    auto check = MinisignCheck::start(updater.pubkey, update.signature, update.version);
    if (!check) return R::failure(check.error());
    auto package = package_file_for(updater.channel.package_kind);
    if (!package) return R::failure(package.error());
    HttpGet get{
        .url = update.download_url,
        .headers = {"Accept: application/octet-stream", "User-Agent: " + user_agent(updater)},
        .https_only = false,
        .ca_file = updater.channel.ca_file,
        .connect_limit = connect_limit,
        .total_limit = std::nullopt,
        .deadline = deadline,
        .floor_rate = FloorRate{download_floor_rate, download_floor_window},
        .max_bytes = package_max_bytes,
    };
    auto status = http_get(get, [&](std::span<const std::uint8_t> piece) {
        // The piece goes to the check before the file, and the callback returns append's result,
        // which is false when the piece could not be fully written.
        check.value().add(piece);
        return package.value().append(piece);
    });
    if (!status) return R::failure(status.error());
    // The status is judged only after the body has been streamed, so an error page's bytes have
    // already gone into the file and the check; they are discarded by this failure.
    if (status.value() < 200 || status.value() > 299)
        return R::failure("Download request failed with status: " + std::to_string(status.value()));
    // On any failure `package` goes out of scope and its destructor unlinks the file.
    if (auto verified = check.value().finish(package.value().fd()); !verified) return R::failure(verified.error());
    return std::move(package.value());
}

}  // namespace shell::update
