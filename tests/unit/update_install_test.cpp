// Installing a verified package: the AppImage replaced in place or left exactly as it was, and the
// Debian package handed to the package tool through the elevation tool.
#include "shell/update/install.hpp"
#include "update_fixtures.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>

namespace {

using namespace update_test;
namespace upd = shell::update;

std::span<const std::uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct Limits {
    bool unprivileged = false;       // run as a user without rights over others' files
    std::optional<rlim_t> file_size;  // the largest file the installation may write
};

// Runs `install` in a child process under `limits`; whether it succeeded.
bool install_in_child(const Limits& limits, const std::function<bool()>& install) {
    pid_t pid = fork();
    if (pid == 0) {
        // Root passes every permission check; in a user namespace of its own it is nobody to the
        // files outside, as an ordinary user would be.
        if (limits.unprivileged && geteuid() == 0 && unshare(CLONE_NEWUSER) != 0) _exit(3);
        if (limits.file_size) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{*limits.file_size, *limits.file_size};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        }
        _exit(install() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 3) throw std::runtime_error("the child could not be set up");
    return WEXITSTATUS(status) == 0;
}

TEST(UpdateInstall, AppImageIsReplacedOrLeftExactlyAsItWas) {
    const std::string old_bytes = "#!/bin/sh\necho old\n";
    const std::string new_bytes = "#!/bin/sh\necho new\n" + std::string(100000, '#');
    struct Case {
        const char* what;
        // Prepares the directory; answers the APPIMAGE value.
        std::function<std::optional<fs::path>(const fs::path& dir)> prepare;
        Limits limits;
        bool installs;
    } cases[] = {
        {"a writable AppImage", [](const fs::path& d) { return d / "Brivel.AppImage"; }, {}, true},
        {"APPIMAGE unset", [](const fs::path&) { return std::nullopt; }, {}, false},
        {"APPIMAGE relative", [](const fs::path&) { return fs::path("Brivel.AppImage"); }, {}, false},
        {"APPIMAGE names nothing", [](const fs::path& d) { return d / "missing.AppImage"; }, {}, false},
        {"APPIMAGE names a directory",
         [](const fs::path& d) {
             fs::create_directory(d / "dir.AppImage");
             return d / "dir.AppImage";
         },
         {}, false},
        {"APPIMAGE names a link",
         [](const fs::path& d) {
             fs::create_symlink(d / "Brivel.AppImage", d / "link.AppImage");
             return d / "link.AppImage";
         },
         {}, false},
        {"the file is read-only",
         [](const fs::path& d) {
             fs::permissions(d / "Brivel.AppImage", fs::perms(0444));
             return d / "Brivel.AppImage";
         },
         {.unprivileged = true}, false},
        {"the directory is read-only",
         [](const fs::path& d) {
             fs::permissions(d / "Brivel.AppImage", fs::perms(0666));
             fs::permissions(d, fs::perms(0555));
             return d / "Brivel.AppImage";
         },
         {.unprivileged = true}, false},
        {"the disk fills half-way", [](const fs::path& d) { return d / "Brivel.AppImage"; },
         {.file_size = 4096}, false},
    };
    for (const auto& c : cases) {
        TempDir temp;
        fs::permissions(temp.path(), fs::perms(0755));  // the unprivileged cases must reach the file
        auto dir = temp.path() / "apps";
        fs::create_directory(dir);
        fs::permissions(dir, fs::perms(0777));
        write_file(dir / "Brivel.AppImage", old_bytes);
        fs::permissions(dir / "Brivel.AppImage", fs::perms(0755));
        auto appimage = c.prepare(dir);
        auto before = names_in(dir);

        bool installed = install_in_child(c.limits, [&] {
            auto result = upd::install_appimage(appimage, as_bytes(new_bytes));
            return result && result.value().program == *appimage;
        });
        fs::permissions(dir, fs::perms(0777));

        EXPECT_EQ(installed, c.installs) << c.what;
        // Never a temporary file left behind, whatever happened.
        EXPECT_EQ(names_in(dir), before) << c.what;
        if (c.installs) {
            EXPECT_EQ(read_file(dir / "Brivel.AppImage"), new_bytes) << c.what;
            EXPECT_EQ(fs::status(dir / "Brivel.AppImage").permissions() & fs::perms::all, fs::perms(0755)) << c.what;
        } else {
            EXPECT_EQ(read_file(dir / "Brivel.AppImage"), old_bytes) << c.what;
        }
    }
}

TEST(UpdateInstall, DebPackageGoesThroughTheElevationTool) {
    TempDir temp;
    auto tools = temp.path();
    auto log = tools / "installed";
    // Stand-ins for pkexec (no authentication agent runs here) and for dpkg: the elevation tool
    // either refuses, as pkexec does when the user dismisses the prompt (126), or runs the command;
    // the package tool keeps a copy of what it was asked to install.
    write_file(tools / "refuse", "#!/bin/sh\nexit 126\n");
    write_file(tools / "grant", "#!/bin/sh\nexec \"$@\"\n");
    write_file(tools / "dpkg-ok", "#!/bin/sh\n[ \"$1\" = -i ] && cp \"$2\" '" + log.string() + "'\n");
    write_file(tools / "dpkg-fail", "#!/bin/sh\nexit 1\n");
    for (auto name : {"refuse", "grant", "dpkg-ok", "dpkg-fail"}) fs::permissions(tools / name, fs::perms(0755));

    const std::string package = "!<arch>\ndebian-binary ...";
    struct Case {
        const char* what;
        const char* elevate;
        const char* package_tool;
        bool installs;
    } cases[] = {
        {"granted and installed", "grant", "dpkg-ok", true},
        {"authentication refused", "refuse", "dpkg-ok", false},
        {"the package tool fails", "grant", "dpkg-fail", false},
        {"no elevation tool", "missing-tool", "dpkg-ok", false},
    };
    auto private_dir = temp.path() / "tmp";
    fs::create_directory(private_dir);
    setenv("TMPDIR", private_dir.c_str(), 1);
    for (const auto& c : cases) {
        fs::remove(log);
        auto result = upd::install_deb(as_bytes(package), "/usr/bin/Brivel",
                                       {(tools / c.elevate).string(), (tools / c.package_tool).string()});
        EXPECT_EQ(bool(result), c.installs) << c.what;
        if (c.installs) {
            EXPECT_EQ(read_file(log), package) << c.what;
            EXPECT_EQ(result.value().program, "/usr/bin/Brivel");
        }
        // The private copy of the package is gone afterwards.
        EXPECT_TRUE(names_in(private_dir).empty()) << c.what;
    }
    unsetenv("TMPDIR");
}

TEST(UpdateInstall, UnknownKindCannotInstall) {
    EXPECT_FALSE(upd::install_update_bytes("unknown", as_bytes("x")));
    EXPECT_FALSE(upd::install_update_bytes("rpm", as_bytes("x")));
}

}  // namespace
