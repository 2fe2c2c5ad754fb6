// Reading the release feed: which releases count as updates, which package is this installation's,
// and which documents are refused.
#include "shell/update/feed.hpp"
#include "shell/update/limits.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

namespace upd = shell::update;

// Every test reads feeds as this installation, version 0.16.1 on linux x86_64, so a feed version
// is an update only when it ranks above 0.16.1.
upd::Installation installation(std::string kind = "appimage") {
    return {*shell::Semver::parse("0.16.1"), "linux", "x86_64", std::move(kind)};
}

// Builds a valid feed for 0.17.0 with this system's appimage key, its generic key and another
// architecture's entry, then applies members: a null value erases that member and any other value
// sets it. Passing {} returns the base document, which the control checks use.
std::string feed_with(const nlohmann::json& members) {
    nlohmann::json doc = {{"version", "0.17.0"},
                          {"notes", "Fixes"},
                          {"pub_date", "2026-01-02T03:04:05Z"},
                          {"platforms",
                           {{"linux-x86_64-appimage", {{"url", "https://r/app.AppImage"}, {"signature", "sigA"}}},
                            {"linux-x86_64", {{"url", "https://r/generic"}, {"signature", "sigG"}}},
                            {"linux-aarch64", {{"url", "https://r/arm"}, {"signature", "sigR"}}}}}};
    for (auto& [k, v] : members.items()) {
        if (v.is_null())
            doc.erase(k);
        else
            doc[k] = v;
    }
    return doc.dump();
}

// read_feed answers in two layers: the outer result fails when the document is refused, and its
// value is an optional that is empty when nothing newer is offered. Versions compare by number, so
// 0.9.99 stays below 0.16.1 because 9 < 16, though "0.9" sorts after "0.1" as text.
TEST(UpdateFeed, VersionsInSemanticOrder) {
    struct Case {
        const char* feed_version;
        const char* update;  // nullptr: no update
    } cases[] = {
        {"0.16.1", nullptr},                      // equal
        {"0.16.0", nullptr},                      // lower
        {"0.9.99", nullptr},                      // lower, numerically, not as text
        {"v0.16.1", nullptr},                     // equal, written with "v"
        {"v0.17.0", "0.17.0"},                    // higher with "v": answered without it
        {"vv0.16.2", "0.16.2"},                   // every leading "v" goes
        {"0.16.10", "0.16.10"},                   // higher, numerically
        {"0.16.1-rc.1", nullptr},                 // a pre-release of the running version
        {"0.16.2-beta.1", "0.16.2-beta.1"},       // a pre-release of a higher patch
        {"0.16.1+build.7", "0.16.1+build.7"},     // build metadata breaks the tie upwards
        {"1.0.0", "1.0.0"},
    };
    for (const auto& c : cases) {
        // Only the version differs from the base document, so the outcome is the version's doing.
        auto read = upd::read_feed(feed_with({{"version", c.feed_version}}), installation());
        ASSERT_TRUE(read) << c.feed_version << ": " << read.error();
        if (!c.update) {
            EXPECT_FALSE(read.value()) << c.feed_version;
        } else {
            ASSERT_TRUE(read.value()) << c.feed_version;
            // The reported version drops every leading "v", so "vv0.16.2" gives "0.16.2", while
            // current_version stays the installation's.
            EXPECT_EQ(read.value()->version, c.update);
            EXPECT_EQ(read.value()->current_version, "0.16.1");
        }
    }
}

// The kind's key is tried before the generic "linux-x86_64", and "unknown" has no kind key. The
// base has no "-deb" entry, so "deb" falls to the generic one. Without platforms, a top-level url
// with a signature stands in.
TEST(UpdateFeed, PlatformEntryByKindFirst) {
    nlohmann::json only_generic = {{"linux-x86_64", {{"url", "https://r/generic"}, {"signature", "sigG"}}}};
    nlohmann::json only_kind = {{"linux-x86_64-appimage", {{"url", "https://r/app"}, {"signature", "sigA"}}}};
    nlohmann::json other_arch = {{"linux-aarch64", {{"url", "https://r/arm"}, {"signature", "sigR"}}}};
    struct Case {
        const char* what;
        std::string kind;
        nlohmann::json members;
        const char* url;  // nullptr: refused
        const char* signature;
    } cases[] = {
        {"kind and generic: the kind's", "appimage", {}, "https://r/app.AppImage", "sigA"},
        {"deb with both: the generic", "deb", {}, "https://r/generic", "sigG"},
        {"unknown kind: the generic", "unknown", {}, "https://r/generic", "sigG"},
        {"only generic", "appimage", {{"platforms", only_generic}}, "https://r/generic", "sigG"},
        {"only the kind's, and the kind is unknown", "unknown", {{"platforms", only_kind}}, nullptr, nullptr},
        {"no key for this system", "appimage", {{"platforms", other_arch}}, nullptr, nullptr},
        {"top-level url and signature", "appimage",
         {{"platforms", nullptr}, {"url", "https://r/top"}, {"signature", "sigT"}}, "https://r/top", "sigT"},
        {"top-level url without signature", "appimage", {{"platforms", nullptr}, {"url", "https://r/top"}}, nullptr,
         nullptr},
        {"neither platforms nor url", "appimage", {{"platforms", nullptr}}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto read = upd::read_feed(feed_with(c.members), installation(c.kind));
        // Here nullptr means the whole read fails, not an empty update: a feed without a usable
        // package for this system is refused.
        if (!c.url) {
            EXPECT_FALSE(read) << c.what;
            continue;
        }
        ASSERT_TRUE(read) << c.what << ": " << read.error();
        ASSERT_TRUE(read.value()) << c.what;
        EXPECT_EQ(read.value()->download_url, c.url) << c.what;
        EXPECT_EQ(read.value()->signature, c.signature) << c.what;
    }
}

// The brackets nest arrays ten levels past feed_max_depth inside notes of a document otherwise
// valid through its top-level url and signature, so only the depth can refuse it. huge has
// feed_max_bytes of notes alone, so the whole text exceeds the cap.
TEST(UpdateFeed, BadDocumentsAreRefused) {
    std::string deep(upd::feed_max_depth + 10, '[');
    deep += std::string(upd::feed_max_depth + 10, ']');
    std::string nested_version = "{\"version\":\"0.17.0\",\"url\":\"u\",\"signature\":\"s\",\"notes\":" + deep + "}";
    std::string huge = feed_with({{"notes", std::string(upd::feed_max_bytes, 'n')}});
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"pub_date not RFC 3339", feed_with({{"pub_date", "2026-01-02 03:04"}})},
        {"pub_date as a date only", feed_with({{"pub_date", "2026-01-02"}})},
        {"pub_date with an impossible day", feed_with({{"pub_date", "2026-02-30T00:00:00Z"}})},
        {"pub_date not a text", feed_with({{"pub_date", 20260102}})},
        {"no version", feed_with({{"version", nullptr}})},
        {"version not semantic", feed_with({{"version", "0.17"}})},
        {"version a number", feed_with({{"version", 17}})},
        {"notes not a text", feed_with({{"notes", {1, 2}}})},
        {"platforms an array", feed_with({{"platforms", {1}}})},
        {"a platform entry without signature",
         feed_with({{"platforms", {{"linux-x86_64", {{"url", "https://r/g"}}}}}})},
        {"another system's entry broken", feed_with({{"platforms",
                                                      {{"linux-x86_64", {{"url", "u"}, {"signature", "s"}}},
                                                       {"linux-aarch64", {{"url", 5}, {"signature", "s"}}}}}})},
        {"not JSON", "{\"version\": \"0.17.0\""},
        {"not an object", "[\"0.17.0\"]"},
        {"empty", ""},
        {"nested past the limit", nested_version},
        {"larger than the cap", huge},
    };
    // Each body must fail outright; an empty optional would still count as accepted.
    for (const auto& c : cases) EXPECT_FALSE(upd::read_feed(c.body, installation())) << c.what;
    // The control: the document they were made from is good.
    EXPECT_TRUE(upd::read_feed(feed_with({}), installation()));
}

// Without a version member, name is read in its place with its "v" dropped, and notes and pub_date
// still come from the document.
TEST(UpdateFeed, NameStandsInForVersion) {
    auto read = upd::read_feed(feed_with({{"version", nullptr}, {"name", "v0.18.0"}}), installation());
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(read.value());
    EXPECT_EQ(read.value()->version, "0.18.0");
    EXPECT_EQ(read.value()->notes, "Fixes");
    EXPECT_EQ(read.value()->pub_date, "2026-01-02T03:04:05Z");
}

// The rows fix the form: "T", "t" or a space, a lower or upper "z", digits after any dot, a
// required offset with its colon, real calendar days (29 February only in a leap year such as
// 2024), no hour 24, no trailing text, four-digit years.
TEST(UpdateFeed, Rfc3339Dates) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"2026-01-02T03:04:05Z", true},     {"2026-01-02t03:04:05z", true},
        {"2026-01-02T03:04:05.123Z", true}, {"2026-01-02T03:04:05+02:00", true},
        {"2026-01-02T03:04:05-11:30", true}, {"2024-02-29T00:00:00Z", true},
        {"2026-01-02 03:04:05Z", true},     {"2023-02-29T00:00:00Z", false},
        {"2026-13-02T03:04:05Z", false},    {"2026-01-02T24:00:00Z", false},
        {"2026-01-02T03:04:05", false},     {"2026-01-02T03:04:05+0200", false},
        {"2026-01-02T03:04:05.Z", false},   {"2026-01-02T03:04:05Zjunk", false},
        {"26-01-02T03:04:05Z", false},      {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(upd::is_rfc3339(c.text), c.valid) << c.text;
}

// Here target is linux, arch x86_64, current_version 0.16.1 and bundle_type appimage, filled as
// {{name}} or percent-encoded with hex in either case; an unknown placeholder such as {{other}}
// stays as written.
TEST(UpdateFeed, PlaceholdersInPlainAndPercentEncodedForm) {
    auto url = upd::fill_placeholders(
        "https://h/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}&e=%7B%7Barch%7D%7D&l=%7b%7bbundle_type%7d%7d"
        "&keep=%7B%7Bother%7D%7D",
        installation());
    EXPECT_EQ(url, "https://h/linux/x86_64/0.16.1?k=appimage&e=x86_64&l=appimage&keep=%7B%7Bother%7D%7D");
    EXPECT_EQ(upd::fill_placeholders("https://h/latest.json", installation()), "https://h/latest.json");
}

TEST(UpdateFeed, PlatformKeys) {
    EXPECT_EQ(upd::platform_keys(installation("appimage")),
              (std::vector<std::string>{"linux-x86_64-appimage", "linux-x86_64"}));
    EXPECT_EQ(upd::platform_keys(installation("unknown")), (std::vector<std::string>{"linux-x86_64"}));
}

}  // namespace
