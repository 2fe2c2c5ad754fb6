// check_update and install_update over the kept update: when the feed is asked, what is kept, and
// that a lock left broken or a failed installation leaves nothing behind.
#include "desktop/command_table.hpp"
#include "desktop/state.hpp"
#include "desktop/update.hpp"
#include "shell/services.hpp"
#include "tests/unit/support/test_app.hpp"
#include "update_fixtures.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace update_test;
namespace upd = shell::update;

// The suite serves a feed at /latest.json naming 0.17.0, keyed "linux-<arch>" and pointing at
// /package with a signature over its bytes. Each test then gets a version of 0.16.1, that feed as
// its only endpoint and an empty PendingUpdate.
class UpdateCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        key_ = new SigningKey(dir_->path() / "key");
        host_ = new ReleaseHost(dir_->path() / "host");
        package_ = "the new version's package\n";
        host_->put("package", package_);
        signature_ = key_->sign(package_, true, "timestamp:1\tversion:0.17.0");
        nlohmann::json feed = {{"version", "0.17.0"},
                               {"platforms",
                                {{"linux-" + std::string(upd::build_arch()),
                                  {{"url", host_->url("/package")}, {"signature", signature_}}}}}};
        host_->set_routes(nlohmann::json{{"/latest.json", {{"body", feed.dump()}}},
                                         {"/package", {{"body_file", "package"}}}}
                              .dump());
    }
    static void TearDownTestSuite() {
        delete host_;
        delete key_;
        delete dir_;
    }
    void SetUp() override {
        host_->forget_requests();
        app_->context.package_info.version = *shell::Semver::parse("0.16.1");
        app_->state->manage(shell::UpdaterState{{{"endpoints", {host_->url("/latest.json")}}, {"pubkey", key_->pubkey()}}});
        // No package kind: checks work, installations fail.
        app_->state->manage(upd::Channel{.package_kind = "unknown", .ca_file = host_->ca_file()});
        app_->state->emplace<desktop::PendingUpdate>();
    }

    // The command itself must succeed; the returned value is the version string or null.
    nlohmann::json check() {
        desktop::CheckUpdate command;
        auto answer = desktop::CheckUpdate::run(handle_, command);
        EXPECT_TRUE(answer.ok);
        return answer.value;
    }
    nlohmann::json install() {
        desktop::InstallUpdate command;
        auto answer = desktop::InstallUpdate::run(handle_, command);
        EXPECT_TRUE(answer.ok);
        return answer.value;
    }
    // Returns the guard over the kept update; used as `*slot()` it is held only until the end of
    // that expression.
    auto slot() { return app_->state->try_get<desktop::PendingUpdate>()->slot.lock(); }
    // Writes the bytes to a fresh private file and throws if creating or appending fails.
    static upd::PackageFile package_file(std::string_view bytes) {
        auto file = upd::PackageFile::private_file();
        if (!file || !file.value().append({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}))
            throw std::runtime_error("cannot write a package file");
        return std::move(file.value());
    }
    // Counts only feed requests; package downloads are not counted.
    static int feed_requests() {
        int n = 0;
        for (const auto& line : host_->requests()) n += nlohmann::json::parse(line)["path"] == "/latest.json";
        return n;
    }
    // Throws while the guard is held, leaving the slot's lock poisoned, as in the tray tests.
    void poison() {
        try {
            auto lock = slot();
            throw std::runtime_error("a holder fails");
        } catch (const std::runtime_error&) {
        }
    }

    std::shared_ptr<test::TestApp> app_ = std::make_shared<test::TestApp>();
    shell::AppHandle handle_ = app_->handle();
    static inline TempDir* dir_;
    static inline SigningKey* key_;
    static inline ReleaseHost* host_;
    static inline std::string package_;
    static inline std::string signature_;
};

// The first check downloads and keeps the package; the second is answered from the kept update.
TEST_F(UpdateCommands, AFoundUpdateIsKeptAndTheFeedAskedOnce) {
    EXPECT_EQ(check(), "0.17.0");
    EXPECT_EQ(check(), "0.17.0");
    EXPECT_EQ(feed_requests(), 1);
    auto kept = slot();
    ASSERT_TRUE(*kept);
    EXPECT_EQ(read_file((*kept)->package.path()), package_);
}

// A kept 0.16.5 is answered as is, and the feed's 0.17.0 is never asked for.
TEST_F(UpdateCommands, AKeptUpdateIsAnsweredEvenWhenTheFeedHasANewerOne) {
    *slot() = desktop::DownloadedUpdate{{.version = "0.16.5"}, package_file("\1\2\3")};
    EXPECT_EQ(check(), "0.16.5");
    EXPECT_EQ(feed_requests(), 0);
}

TEST_F(UpdateCommands, InstallTakesTheKeptUpdateWhateverFollows) {
    EXPECT_EQ(install(), nullptr);  // nothing kept
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a package that no longer verifies", package_ + "x"},
        {"a good package this installation cannot install", package_},
    };
    // Whether the kept package fails to verify or the unknown package kind cannot install it,
    // install answers null. The kept update is dropped, its file deleted, and the program keeps
    // running.
    for (const auto& c : cases) {
        auto package = package_file(c.bytes);
        auto path = package.path();
        *slot() = desktop::DownloadedUpdate{
            {.version = "0.17.0", .current_version = "0.16.1", .download_url = host_->url("/package"),
             .signature = signature_},
            std::move(package)};
        EXPECT_EQ(install(), nullptr) << c.what;
        EXPECT_FALSE(*slot()) << c.what;
        EXPECT_FALSE(fs::exists(path)) << c.what << ": the dropped update's package file";
        EXPECT_FALSE(app_->exit_code()) << c.what << ": the program must not end";
    }
    // With nothing kept, the next check asks the feed again.
    EXPECT_EQ(check(), "0.17.0");
    EXPECT_EQ(feed_requests(), 1);
}

// With the slot's lock poisoned, both commands answer null and the feed is never asked.
TEST_F(UpdateCommands, ABrokenLockAnswersNullAndKeepsNothing) {
    poison();
    EXPECT_EQ(check(), nullptr);
    EXPECT_EQ(install(), nullptr);
    EXPECT_EQ(feed_requests(), 0);
}

TEST_F(UpdateCommands, AFailedCheckKeepsNothing) {
    struct Case {
        const char* what;
        nlohmann::ordered_json settings;
    } cases[] = {
        {"a plain http endpoint", {{"endpoints", {host_->url("/latest.json", "http")}}, {"pubkey", key_->pubkey()}}},
        {"a feed that is not there", {{"endpoints", {host_->url("/missing.json")}}, {"pubkey", key_->pubkey()}}},
        {"packages signed by another key", {{"endpoints", {host_->url("/latest.json")}}, {"pubkey", SigningKey(dir_->path() / "other").pubkey()}}},
    };
    // Each case gets a fresh app whose Channel sets only the CA file. A plain http endpoint, a
    // missing feed or a key that did not sign the package each leave check answering null and the
    // slot empty.
    for (const auto& c : cases) {
        auto app = std::make_shared<test::TestApp>();
        app->context.package_info.version = *shell::Semver::parse("0.16.1");
        app->state->manage(shell::UpdaterState{c.settings});
        app->state->manage(upd::Channel{.ca_file = host_->ca_file()});
        app->state->emplace<desktop::PendingUpdate>();
        desktop::CheckUpdate command;
        EXPECT_EQ(desktop::CheckUpdate::run(app->handle(), command).value, nullptr) << c.what;
        EXPECT_FALSE(*app->state->try_get<desktop::PendingUpdate>()->slot.lock()) << c.what;
    }
}

}  // namespace
