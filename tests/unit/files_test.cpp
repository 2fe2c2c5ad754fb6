#include "shell/core/files.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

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
