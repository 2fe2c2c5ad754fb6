// The mobile host's update check: which release tags count as newer than the page, and which
// latest-release documents make an offer.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/release.hpp"
#include "desktop/context/app_context.hpp"

namespace {

TEST(DottedNumbers, ReadsEachPieceOrCountsItAsZero) {
    using N = std::vector<std::uint32_t>;
    const std::pair<std::string_view, N> cases[] = {
        {"0.16.1", {0, 16, 1}},
        {"v0.16.1", {0, 16, 1}},
        {"vvv1.2", {1, 2}},
        {"V1.2", {0, 2}},  // only a small "v" is dropped
        {"+1.+2", {1, 2}},
        {"1.++2.-3", {1, 0, 0}},
        {"1..2.", {1, 0, 2, 0}},
        {"", {0}},
        {"1.2-beta.3", {1, 0, 3}},
        {"4294967295.4294967296", {4294967295u, 0}},
        {" 1.2 ", {0, 0}},
    };
    // Leading small "v"s are dropped, the text is split at every dot, and each piece that is not a
    // whole unsigned 32-bit number counts as 0: "V1", "++2", "-3", empty pieces, "2-beta", values
    // above 4294967295 and pieces with spaces all give 0, while one leading plus is accepted.
    for (const auto& [text, expected] : cases) EXPECT_EQ(app::dotted_numbers(text), expected) << text;
}

TEST(DottedNewer, ComparesNumberByNumberAndTheLongerWinsATie) {
    const std::pair<std::string_view, bool> cases[] = {
        {"0.16.1", false},  {"v0.16.1", false}, {"0.16.2", true},  {"0.17", true},
        {"0.16.1.1", true}, {"0.16", false},    {"0.16.0", false}, {"0.9.9", false},
        {"1", true},        {"v0.100.0", true}, {"0.16.1-rc", false},  // "1-rc" reads as 0
        {"garbage", false},
    };
    for (const auto& [tag, newer] : cases) EXPECT_EQ(app::dotted_newer(tag, "0.16.1"), newer) << tag;
}

TEST(ReleaseOffer, OffersTheFirstPackageOfANewerRelease) {
    using app::UpdateOffer;
    // The body must be one JSON object with a string tag_name and an assets array in which every
    // element is an object with string name and string browser_download_url; a single broken asset
    // rejects the whole document.
    const std::pair<std::string_view, std::optional<UpdateOffer>> cases[] = {
        {R"({"tag_name":"v0.17.0","assets":[{"name":"notes.txt","browser_download_url":"https://x/n"},
            {"name":"brivel.apk","browser_download_url":"https://x/a"},
            {"name":"other.apk","browser_download_url":"https://x/b"}],"draft":false})",
         UpdateOffer{"0.17.0", "https://x/a"}},
        {R"({"tag_name":"vv0.16.2","assets":[{"name":"b.apk","browser_download_url":"u","size":3}]})",
         UpdateOffer{"0.16.2", "u"}},
        // Not newer than the page.
        {R"({"tag_name":"v0.16.1","assets":[{"name":"b.apk","browser_download_url":"u"}]})", std::nullopt},
        {R"({"tag_name":"0.16","assets":[{"name":"b.apk","browser_download_url":"u"}]})", std::nullopt},
        // No package: the name must end in ".apk", case and all.
        {R"({"tag_name":"0.17","assets":[{"name":"b.APK","browser_download_url":"u"},
            {"name":"b.apk.sig","browser_download_url":"v"}]})", std::nullopt},
        {R"({"tag_name":"0.17","assets":[]})", std::nullopt},
        // Not a release document: required members missing or of another type.
        {R"({"tag_name":"0.17"})", std::nullopt},
        {R"({"assets":[{"name":"b.apk","browser_download_url":"u"}]})", std::nullopt},
        {R"({"tag_name":17,"assets":[{"name":"b.apk","browser_download_url":"u"}]})", std::nullopt},
        {R"({"tag_name":"0.17","assets":{"name":"b.apk","browser_download_url":"u"}})", std::nullopt},
        {R"({"tag_name":"0.17","assets":[{"name":"b.apk","browser_download_url":"u"},{"name":"c.apk"}]})",
         std::nullopt},
        {R"({"tag_name":"0.17","assets":[{"name":"b.apk","browser_download_url":null}]})", std::nullopt},
        {R"({"tag_name":"0.17","assets":["b.apk"]})", std::nullopt},
        {R"([{"tag_name":"0.17","assets":[]}])", std::nullopt},
        {R"({"message":"Not Found"})", std::nullopt},
        {"<html>rate limited</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(app::offer_from_release(body, "0.16.1"), expected) << body;
}

TEST(ReleaseOffer, ThePageIsTheProgramsVersion) {
    // The constant must match the version in the desktop app context built from empty input, so an
    // update check compares tags against the same version the desktop configuration holds.
    EXPECT_EQ(app::page_version, desktop::build_app_context({}).config.version);
}

}  // namespace
