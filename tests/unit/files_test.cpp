#include "shell/core/files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace shell {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "brivel-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Everything in the test directory, so that leftover temp files show up.
    std::set<std::string> entries(const fs::path& where) const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(where)) names.insert(e.path().filename().string());
        return names;
    }
    static void put(const fs::path& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }

    fs::path dir_;
};

TEST_F(FilesTest, WritesReplacesAndReadsBackWithoutLeftovers) {
    const fs::path target = dir_ / "a" / "b" / ".window-state.json";
    ASSERT_TRUE(write_file_atomic(target, "first"));
    EXPECT_EQ(read_text_file(target), "first");
    ASSERT_TRUE(write_file_atomic(target, std::string_view("sec\0ond\n", 8)));
    EXPECT_EQ(read_text_file(target), std::string("sec\0ond\n", 8));
    ASSERT_TRUE(write_file_atomic(target, ""));
    EXPECT_EQ(read_text_file(target), "");
    EXPECT_EQ(entries(target.parent_path()), std::set<std::string>{".window-state.json"});
}

TEST_F(FilesTest, CreatesFilesWithMode0644UnderTheUsualUmask) {
    const mode_t old_mask = ::umask(022);
    const bool ok = write_file_atomic(dir_ / "marker", "x");
    ::umask(old_mask);
    ASSERT_TRUE(ok);
    EXPECT_EQ(fs::status(dir_ / "marker").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(FilesTest, FailsCleanlyWhereTheTargetCannotBeWritten) {
    put(dir_ / "plain", "plain file");
    fs::create_directory(dir_ / "folder");
    put(dir_ / "folder" / "inside", "kept");
    const struct {
        const char* name;
        fs::path target;
    } cases[] = {
        {"parent is a regular file", dir_ / "plain" / "state.json"},
        {"grandparent is a regular file", dir_ / "plain" / "sub" / "state.json"},
        {"target is a directory", dir_ / "folder"},
        {"no file name", dir_ / "folder" / ""},
        {"dot dot as file name", dir_ / "folder" / ".."},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(write_file_atomic(c.target, "new")) << c.name;
        EXPECT_EQ(entries(dir_), (std::set<std::string>{"folder", "plain"})) << c.name;
        EXPECT_EQ(entries(dir_ / "folder"), std::set<std::string>{"inside"}) << c.name;
    }
    EXPECT_EQ(read_text_file(dir_ / "plain"), "plain file");
    EXPECT_EQ(read_text_file(dir_ / "folder" / "inside"), "kept");
}

// A write that runs out of room half way (here: the file-size limit, as a full disk would) must
// leave the previous content whole and no temp file behind.
TEST_F(FilesTest, KeepsTheOldContentWhenTheWriteBreaksOff) {
    const fs::path target = dir_ / "state.json";
    ASSERT_TRUE(write_file_atomic(target, "old content"));

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);  // over the limit, write() fails with EFBIG
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = write_file_atomic(target, std::string(64 * 1024, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(read_text_file(target), "old content");
    EXPECT_EQ(entries(dir_), std::set<std::string>{"state.json"});
}

TEST_F(FilesTest, ReadsOnlyRegularFiles) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(read_text_file(dir_ / "missing"), std::nullopt);
    EXPECT_EQ(read_text_file(dir_), std::nullopt);
    EXPECT_EQ(read_text_file(dir_ / "fifo"), std::nullopt);  // and returns instead of blocking
}

TEST_F(FilesTest, ReadsNoMoreThanTheLimit) {
    put(dir_ / "empty", "");
    put(dir_ / "ten", "0123456789");
    const struct {
        const char* name;
        std::size_t limit;
        std::optional<std::string> expected;
    } cases[] = {
        {"ten", 10, "0123456789"},
        {"ten", 9, std::nullopt},
        {"ten", 0, std::nullopt},
        {"empty", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_text_file(dir_ / c.name, c.limit), c.expected) << c.name << " within " << c.limit;
    }
}

// A write killed half way leaves its temp file ("." + name + "." + 12 hex digits + ".tmp"); the next
// write of that target removes it, and nothing that is not such a leftover.
TEST_F(FilesTest, NextWriteRemovesLeftoverTempFilesOfItsTargetOnly) {
    const std::string long_name(200, 'n');  // temp names hold only the first 160 characters
    const std::set<std::string> leftovers = {
        "..window-state.json.0123456789ab.tmp",
        "..window-state.json.fedcba987654.tmp",
        "." + long_name.substr(0, 160) + ".00000000abcd.tmp",
    };
    const std::set<std::string> others = {
        "..other.json.0123456789ab.tmp",          // another target's
        "..window-state.json.0123456789AB.tmp",   // not lower-case hex
        "..window-state.json.0123456789a.tmp",    // 11 digits
        "..window-state.json.0123456789abc.tmp",  // 13 digits
        "..window-state.json.0123456789ab.tmp~",
        ".window-state.json.0123456789ab.tmp",    // without the leading dot of a temp name
        "window-state.json.bak",
    };
    for (const auto& name : leftovers) put(dir_ / name, "{\"main\":");
    for (const auto& name : others) put(dir_ / name, "kept");
    // Named like a leftover but a directory, or a link to a file elsewhere: not ours to delete.
    const std::string dir_like = "..window-state.json.aaaaaaaaaaaa.tmp";
    const std::string link_like = "..window-state.json.bbbbbbbbbbbb.tmp";
    fs::create_directory(dir_ / dir_like);
    fs::create_directory(dir_ / "elsewhere");
    put(dir_ / "elsewhere" / "file", "kept");
    fs::create_symlink(dir_ / "elsewhere" / "file", dir_ / link_like);

    ASSERT_TRUE(write_file_atomic(dir_ / ".window-state.json", "{}"));
    ASSERT_TRUE(write_file_atomic(dir_ / long_name, "long"));

    std::set<std::string> expected = others;
    expected.insert({".window-state.json", long_name, dir_like, link_like, "elsewhere"});
    EXPECT_EQ(entries(dir_), expected);
    EXPECT_EQ(read_text_file(dir_ / "elsewhere" / "file"), "kept");
    EXPECT_EQ(read_text_file(dir_ / ".window-state.json"), "{}");
}

// A temp file whose writer is still at work (in another process or thread) holds that writer's
// lock; clean-up leaves it alone until the lock is gone.
TEST_F(FilesTest, LeavesTheTempFileOfAWriteInProgress) {
    const fs::path target = dir_ / "state.json";
    const std::string busy = ".state.json.0123456789ab.tmp";
    put(dir_ / busy, "half");
    const int writer = ::open((dir_ / busy).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // A lock of its own open file, as another process's would be.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    ASSERT_TRUE(write_file_atomic(target, "one"));
    remove_leftover_temp_files(target);
    EXPECT_EQ(entries(dir_), (std::set<std::string>{busy, "state.json"}));

    ::close(writer);
    remove_leftover_temp_files(target);
    EXPECT_EQ(entries(dir_), std::set<std::string>{"state.json"});
    EXPECT_EQ(read_text_file(target), "one");
}

// Writers of one target at once each clean up before they write: none may take another's temp
// file for a leftover, so every write succeeds and nothing is left over.
TEST_F(FilesTest, ConcurrentWritersOfOneTargetAllSucceed) {
    const fs::path target = dir_ / "state.json";
    constexpr int writers = 4, writes = 50;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < writes; ++i)
                if (!write_file_atomic(target, "writer " + std::to_string(t))) ++failures;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(entries(dir_), std::set<std::string>{"state.json"});
    EXPECT_TRUE(read_text_file(target).value_or("").starts_with("writer "));
}

TEST(ConfigDir, FollowsTheBaseDirectoryRules) {
    const struct {
        const char* xdg;
        const char* home;
        std::optional<fs::path> expected;
    } cases[] = {
        {"/x/config", "/home/u", fs::path("/x/config")},
        {"/x/config", nullptr, fs::path("/x/config")},
        {"relative/config", "/home/u", fs::path("/home/u/.config")},
        {"", "/home/u", fs::path("/home/u/.config")},
        {nullptr, "/home/u", fs::path("/home/u/.config")},
        {nullptr, "home/u", std::nullopt},
        {"", "", std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(config_dir_from(c.xdg, c.home), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " / " << (c.home ? c.home : "(unset)");
    }
}

TEST(ConfigDir, JoinsOnlyAPlainApplicationId) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", "/x/config", 1);

    EXPECT_EQ(user_config_dir(), fs::path("/x/config"));
    EXPECT_EQ(app_config_dir("com.tolvarenco.brivel"), fs::path("/x/config/com.tolvarenco.brivel"));
    const std::string_view bad_ids[] = {"", ".", "..", "../elsewhere", "a/b", "/abs", {"a\0b", 3}};
    for (std::string_view bad : bad_ids) {
        EXPECT_EQ(app_config_dir(bad), std::nullopt) << bad;
    }

    if (saved) ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace shell
