// The update client against a release host on the loopback interface, over HTTPS with a test CA:
// the feed query's statuses and endpoints, its headers, transport rules, and the download.
#include "shell/update/http.hpp"
#include "shell/update/limits.hpp"
#include "shell/update/updater.hpp"
#include "update_fixtures.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace update_test;
namespace upd = shell::update;

// The temporary directory, signing key and both hosts are made once per suite and deleted in
// reverse order. plain_ serves plain http.
class UpdateClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        key_ = new SigningKey(dir_->path() / "key");
        host_ = new ReleaseHost(dir_->path() / "host");
        plain_ = new ReleaseHost(dir_->path() / "plain", true);
    }
    static void TearDownTestSuite() {
        delete plain_;
        delete host_;
        delete key_;
        delete dir_;
    }
    // Each test starts with no recorded requests and no routes; an unrouted path answers 404, as
    // the "404 then a second endpoint" case relies on.
    void SetUp() override {
        host_->forget_requests();
        host_->set_routes("{}");
    }

    // Builds an updater as version 0.16.1 with package kind "appimage". Without the test CA only
    // system trust applies. A rejected configuration throws, so a broken fixture fails the test at
    // once.
    static upd::Updater updater(std::vector<std::string> endpoints, bool trust_test_ca = true) {
        nlohmann::ordered_json settings = {{"endpoints", endpoints}, {"pubkey", key_->pubkey()}};
        upd::Channel channel{.package_kind = "appimage"};
        if (trust_test_ca) channel.ca_file = host_->ca_file();
        auto made = upd::make_updater(settings, *shell::Semver::parse("0.16.1"), channel);
        if (!made) throw std::runtime_error(made.error());
        return made.value();
    }

    // Writes a feed whose one platform key, "linux-<arch>-appimage", matches the channel the
    // updater is built with.
    static std::string feed(const std::string& version, const std::string& url, const std::string& signature) {
        return nlohmann::json{{"version", version},
                              {"platforms", {{"linux-" + std::string(upd::build_arch()) + "-appimage",
                                              {{"url", url}, {"signature", signature}}}}}}
            .dump();
    }

    // The host logs each request as one JSON line; the objects carry at least "path" and
    // "headers".
    static std::vector<nlohmann::json> requests() {
        std::vector<nlohmann::json> out;
        for (const auto& line : host_->requests()) out.push_back(nlohmann::json::parse(line));
        return out;
    }

    static inline TempDir* dir_;
    static inline SigningKey* key_;
    static inline ReleaseHost* host_;
    static inline ReleaseHost* plain_;  // plain http: packages may come from one
};

// Builds one route; modes other than "normal" used here are silent, long, endless, stall and
// trickle.
nlohmann::json route(int status, std::string body = "", std::string mode = "normal") {
    return {{"status", status}, {"body", body}, {"mode", mode}};
}

// A 204 ends the search: later endpoints are not asked. A 404, a 500 or an unparsable body moves
// on to the next endpoint. The same version answers no update. A body over feed_max_bytes fails. A
// redirect to plain http fails without fetching its target, while one within https is followed.
TEST_F(UpdateClient, FeedStatusesAndEndpoints) {
    const std::string newer = feed("0.17.0", "https://x/p", "s");
    struct Case {
        const char* what;
        nlohmann::json routes;
        std::vector<std::string> endpoints;
        enum { update, none, failure } outcome;
        std::vector<std::string> asked;
    } cases[] = {
        {"a newer release", {{"/a", route(200, newer)}}, {"/a"}, Case::update, {"/a"}},
        {"204: no update, and no further endpoint", {{"/a", route(204)}, {"/b", route(200, newer)}}, {"/a", "/b"},
         Case::none, {"/a"}},
        {"404 then a second endpoint", {{"/b", route(200, newer)}}, {"/a", "/b"}, Case::update, {"/a", "/b"}},
        {"500 then a second endpoint", {{"/a", route(500, newer)}, {"/b", route(200, newer)}}, {"/a", "/b"},
         Case::update, {"/a", "/b"}},
        {"every endpoint fails", {{"/a", route(503)}}, {"/a", "/b"}, Case::failure, {"/a", "/b"}},
        {"an invalid document, then a good one", {{"/a", route(200, "{")}, {"/b", route(200, newer)}},
         {"/a", "/b"}, Case::update, {"/a", "/b"}},
        {"the same version", {{"/a", route(200, feed("0.16.1", "https://x/p", "s"))}}, {"/a"}, Case::none, {"/a"}},
        {"a feed larger than the cap",
         {{"/a", route(200, std::string(upd::feed_max_bytes + 1, ' ') + newer)}}, {"/a"}, Case::failure, {"/a"}},
        {"a redirect to plain http",
         {{"/a", {{"status", 302}, {"headers", {{"Location", host_->url("/b", "http")}}}}}, {"/b", route(200, newer)}},
         {"/a"}, Case::failure, {"/a"}},
        {"a redirect within https", {{"/a", {{"status", 301}, {"headers", {{"Location", "/b"}}}}}, {"/b", route(200, newer)}},
         {"/a"}, Case::update, {"/a", "/b"}},
    };
    // Requests and routes are reset per case, so each `asked` list holds only that case's paths.
    for (const auto& c : cases) {
        host_->forget_requests();
        host_->set_routes(c.routes.dump());
        std::vector<std::string> urls;
        for (const auto& e : c.endpoints) urls.push_back(host_->url(e));
        auto answer = upd::update_query(updater(urls));
        // A failed result means no endpoint answered usably; an empty value means the feed offered
        // nothing newer.
        switch (c.outcome) {
            case Case::update:
                ASSERT_TRUE(answer) << c.what << ": " << answer.error();
                ASSERT_TRUE(answer.value()) << c.what;
                EXPECT_EQ(answer.value()->version, "0.17.0") << c.what;
                break;
            case Case::none:
                ASSERT_TRUE(answer) << c.what << ": " << answer.error();
                EXPECT_FALSE(answer.value()) << c.what;
                break;
            case Case::failure:
                EXPECT_FALSE(answer) << c.what;
                break;
        }
        std::vector<std::string> asked;
        for (const auto& r : requests()) asked.push_back(r["path"]);
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

// The endpoint's placeholders are filled in before the request: {{target}} becomes "linux",
// {{current_version}} becomes "0.16.1" and {{bundle_type}} becomes "appimage".
TEST_F(UpdateClient, FeedRequestHeadersAndPlaceholders) {
    host_->set_routes(nlohmann::json{{"/linux/0.16.1/appimage", route(204)}}.dump());
    auto answer = upd::update_query(updater({host_->url("/{{target}}/{{current_version}}/{{bundle_type}}")}));
    ASSERT_TRUE(answer) << answer.error();
    auto seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["path"], "/linux/0.16.1/appimage");
    EXPECT_EQ(seen[0]["headers"]["Accept"], "application/json");
    EXPECT_EQ(seen[0]["headers"]["User-Agent"], "Brivel-updater/0.16.1");
}

TEST_F(UpdateClient, TransportRules) {
    host_->set_routes(nlohmann::json{{"/a", route(200, feed("0.17.0", "https://x/p", "s"))}}.dump());
    // Certificate checks are on: the system does not trust the test CA.
    EXPECT_FALSE(upd::update_query(updater({host_->url("/a")}, false)));
    // The endpoints must be https, whatever their case.
    nlohmann::ordered_json plain = {{"endpoints", {host_->url("/a", "http")}}, {"pubkey", key_->pubkey()}};
    // An empty Channel suffices here, since make_updater checks only the settings.
    EXPECT_FALSE(upd::make_updater(plain, *shell::Semver::parse("0.16.1"), {}));
    nlohmann::ordered_json upper = {{"endpoints", {host_->url("/a", "HTTPS")}}, {"pubkey", key_->pubkey()}};
    EXPECT_TRUE(upd::make_updater(upper, *shell::Semver::parse("0.16.1"), {}));
    nlohmann::ordered_json no_key = {{"endpoints", {host_->url("/a")}}, {"pubkey", "garbage"}};
    // A pubkey that cannot be read makes make_updater fail.
    EXPECT_FALSE(upd::make_updater(no_key, *shell::Semver::parse("0.16.1"), {}));
    // A host that takes the connection and never answers: the query ends, as a failure.
    host_->set_routes(nlohmann::json{{"/a", route(200, "", "silent")}}.dump());
    EXPECT_FALSE(upd::update_query(updater({host_->url("/a")})));
}

// The forged package differs from the real one in a single byte. Each signature carries the same
// trusted comment, and sign()'s boolean selects one of the two signing forms.
TEST_F(UpdateClient, DownloadVerifiesWhatItFetched) {
    const std::string package(300000, 'p');
    std::string forged = package;
    forged[1234] = 'q';
    host_->put("package", package);
    host_->put("forged", forged);
    plain_->put("package", package);
    plain_->set_routes(nlohmann::json{{"/p", {{"body_file", "package"}}}}.dump());
    const std::string prehashed = key_->sign(package, true, "timestamp:1\tversion:0.17.0");
    const std::string legacy = key_->sign(package, false, "timestamp:1\tversion:0.17.0");
    // Without an AppImage to put it beside, the package goes to a private temporary file.
    auto private_dir = dir_->path() / "tmp";
    fs::create_directories(private_dir);
    // TMPDIR is pointed at a directory of the test's own, so its emptiness shows whether a package
    // file was left behind.
    setenv("TMPDIR", private_dir.c_str(), 1);
    struct Case {
        const char* what;
        nlohmann::json route;
        std::string signature;
        bool ok;
    } cases[] = {
        {"the signed package", {{"body_file", "package"}}, prehashed, true},
        {"the package signed over its plain bytes", {{"body_file", "package"}}, legacy, true},
        {"the signed package from plain http, after a redirect",
         {{"status", 302}, {"headers", {{"Location", plain_->url("/p", "http")}}}}, prehashed, true},
        {"another package", {{"body_file", "forged"}}, prehashed, false},
        {"another package, signed over plain bytes", {{"body_file", "forged"}}, legacy, false},
        {"404", {{"status", 404}, {"body_file", "package"}}, prehashed, false},
        {"more bytes than announced", {{"body_file", "package"}, {"mode", "long"}}, prehashed, false},
        {"a redirect to another scheme", {{"status", 302}, {"headers", {{"Location", "file:///etc/passwd"}}}},
         prehashed, false},
    };
    for (const auto& c : cases) {
        host_->set_routes(nlohmann::json{{"/p", c.route}}.dump());
        upd::UpdateDescription update{.version = "0.17.0", .current_version = "0.16.1",
                                      .download_url = host_->url("/p"), .signature = c.signature};
        {
            auto file = upd::download_update(updater({host_->url("/feed")}), update);
            EXPECT_EQ(bool(file), c.ok) << c.what << (file ? "" : ": " + file.error());
            if (file && c.ok) {
                EXPECT_EQ(read_file(file.value().path()), package) << c.what;
            }
        }
        // The package's file goes with it, and a failed download leaves none.
        EXPECT_TRUE(fs::is_empty(private_dir)) << c.what;
    }
    // A signature that cannot be this package's is refused before anything is fetched.
    host_->forget_requests();
    // The signature's trusted comment names 0.17.0, while this update claims 0.18.0.
    upd::UpdateDescription other_version{.version = "0.18.0", .download_url = host_->url("/p"), .signature = prehashed};
    EXPECT_FALSE(upd::download_update(updater({host_->url("/feed")}), other_version));
    EXPECT_TRUE(requests().empty());
    // The download sends its own Accept header.
    host_->set_routes(nlohmann::json{{"/p", {{"body_file", "package"}}}}.dump());
    upd::UpdateDescription update{.version = "0.17.0", .download_url = host_->url("/p"), .signature = prehashed};
    ASSERT_TRUE(upd::download_update(updater({host_->url("/feed")}), update));
    auto seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["headers"]["Accept"], "application/octet-stream");
    // Restores the environment for later tests.
    unsetenv("TMPDIR");
}

// Each request is capped at 2048 bytes, must connect within 4 s and must average 64 bytes per
// one-second window. A body announced past the cap fails, as do an endless one and one that stalls
// or trickles 2 bytes/s.
TEST_F(UpdateClient, BodiesAreCappedAndMustKeepMoving) {
    host_->put("big", std::string(4096, 'b'));
    struct Case {
        const char* what;
        nlohmann::json route;
        bool ok;
        std::optional<std::chrono::seconds> deadline = std::nullopt;
    } cases[] = {
        {"within the cap", {{"body", std::string(1000, 'a')}}, true},
        {"announced past the cap", {{"body_file", "big"}}, false},
        {"no length, sent for ever", {{"mode", "endless"}}, false},
        {"stalls half-way", {{"body", std::string(1000, 's')}, {"mode", "stall"}}, false},
        {"trickles two bytes a second", {{"body", std::string(1000, 't')}, {"mode", "trickle"}}, false},
        {"announces less than it sends", {{"body", std::string(1000, 'l')}, {"mode", "long"}}, true},
        {"above the floor rate, still going at the deadline", {{"mode", "endless"}, {"rate", 256}}, false,
         std::chrono::seconds(2)},
        {"silent", {{"mode", "silent"}}, false},
    };
    for (const auto& c : cases) {
        host_->set_routes(nlohmann::json{{"/b", c.route}}.dump());
        upd::HttpGet get{.url = host_->url("/b"),
                         .https_only = true,
                         .ca_file = host_->ca_file(),
                         .connect_limit = std::chrono::seconds(4),
                         .total_limit = std::nullopt,
                         .floor_rate = upd::FloorRate{64, std::chrono::seconds(1)},
                         .max_bytes = 2048};
        // The deadline case lowers the floor to 16 bytes/s, so its 256 bytes/s stream passes the
        // rate check and only the 2 s deadline ends it.
        if (c.deadline) {
            get.deadline = upd::Clock::now() + *c.deadline;
            get.floor_rate = upd::FloorRate{16, std::chrono::seconds(1)};
        }
        auto got = upd::http_get(get);
        EXPECT_EQ(bool(got), c.ok) << c.what << (got ? "" : ": " + got.error());
        // Never more than announced, never more than the cap.
        if (got) {
            // A body that runs past its announced length is cut to at most 500 bytes; any other
            // successful body stays within the 2048-byte cap.
            EXPECT_LE(got.value().body.size(), std::string_view(c.what).starts_with("announces") ? 500u : 2048u);
        }
    }
}

}  // namespace
