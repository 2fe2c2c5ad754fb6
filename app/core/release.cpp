/*
 * Turns a latest-release document into an update offer. read_release copies the tag and each
 * asset's name and download link out of the parsed JSON. dotted_newer compares that tag with the
 * running version through dotted_numbers, which splits the text at dots and reads each piece with
 * piece_number. offer_from_release then takes the first ".apk" asset of a newer release.
 */
#include "app/core/release.hpp"

#include <charconv>
#include <string>

#include "app/core/json.hpp"

namespace app {

namespace {

// Every leading 'v' goes, so "vv1.2" reads as "1.2".
std::string_view without_leading_v(std::string_view version) {
    while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
    return version;
}

std::uint32_t piece_number(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    // from_chars takes no sign of its own, so "+-1" and "++1" do not read.
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // An empty piece, trailing characters ("3rc") or a value past 4294967295 all give 0.
    if (piece.empty() || error != std::errc() || end != piece.data() + piece.size()) return 0;
    return value;
}

struct Asset {
    std::string name;
    std::string url;
};

struct Release {
    std::string tag_name;
    std::vector<Asset> assets;
};

std::optional<Release> read_release(std::string_view body) {
    const std::optional<Json> document = parse_json(body);
    if (!document || !document->is_object()) return std::nullopt;
    const Json* tag = document->find("tag_name");
    const Json* assets = document->find("assets");
    if (!tag || !tag->as_string() || !assets || !assets->as_array()) return std::nullopt;
    Release release{*tag->as_string(), {}};
    for (const Json& item : *assets->as_array()) {
        const Json* name = item.find("name");
        const Json* url = item.find("browser_download_url");
        // One malformed asset rejects the whole release, not just that asset.
        if (!name || !name->as_string() || !url || !url->as_string()) return std::nullopt;
        release.assets.push_back({*name->as_string(), *url->as_string()});
    }
    return release;
}

}  // namespace

std::vector<std::uint32_t> dotted_numbers(std::string_view version) {
    version = without_leading_v(version);
    std::vector<std::uint32_t> numbers;
    for (;;) {
        const std::size_t dot = version.find('.');
        // substr with npos takes the rest, so the last piece is read too; "1..2" gives 1, 0, 2 and
        // "" gives a single 0.
        numbers.push_back(piece_number(version.substr(0, dot)));
        if (dot == std::string_view::npos) return numbers;
        version.remove_prefix(dot + 1);
    }
}

bool dotted_newer(std::string_view candidate, std::string_view current) {
    const std::vector<std::uint32_t> a = dotted_numbers(candidate);
    const std::vector<std::uint32_t> b = dotted_numbers(current);
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) return a[i] > b[i];
    }
    // Equal over the shared prefix: "1.2.0" is newer than "1.2", and "1.2" against "1.2" is not.
    return a.size() > b.size();
}

std::optional<UpdateOffer> offer_from_release(std::string_view body, std::string_view current) {
    const std::optional<Release> release = read_release(body);
    if (!release || !dotted_newer(release->tag_name, current)) return std::nullopt;
    for (const Asset& asset : release->assets) {
        // The match is case-sensitive and goes in listed order: the first match wins, and
        // "APP.APK" never matches.
        if (asset.name.ends_with(".apk")) {
            return UpdateOffer{std::string(without_leading_v(release->tag_name)), asset.url};
        }
    }
    return std::nullopt;
}

}  // namespace app
