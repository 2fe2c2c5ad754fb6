// Installing a verified package: only an AppImage is replaced, in place, or left exactly as it was;
// what interrupted installs left beside it is cleared; the Debian package is handed to the package
// tool through the elevation tool.
#include "shell/update/install.hpp"
#include "update_fixtures.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <map>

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

// The head of a type-2 AppImage: an ELF header with "AI" and the type at offset 8.
std::string appimage_bytes(std::string_view rest) {
    return std::string("\x7f" "ELF\x02\x01\x01\x00" "AI\x02", 11) + std::string(5, '\0') + std::string(rest);
}

// The package written to the file it is downloaded to (as download_update does), then installed.
bool download_and_install(const std::string& bytes) {
    auto package = upd::package_file_for("appimage");
    if (!package || !package.value().append(as_bytes(bytes))) return false;
    auto result = upd::install_update_bytes("appimage", package.value());
    const char* appimage = std::getenv("APPIMAGE");
    return result && appimage && result.value().program == appimage;
}

TEST(UpdateInstall, OnlyAnAppImageIsReplacedAndOtherwiseNothingIsTouched) {
    const std::string old_bytes = appimage_bytes("the installed version");
    const std::string new_bytes = "#!/bin/sh\necho new\n" + std::string(100000, '#');
    // Writes `content` as the file Brivel.AppImage.
    auto as_target = [](std::string content) {
        return [content](const fs::path& d) -> std::optional<fs::path> {
            write_file(d / "Brivel.AppImage", content);
            return d / "Brivel.AppImage";
        };
    };
    struct Case {
        const char* what;
        // Prepares the directory; answers the APPIMAGE value.
        std::function<std::optional<fs::path>(const fs::path& dir)> prepare;
        Limits limits;
        bool installs;
    } cases[] = {
        {"a writable AppImage", [](const fs::path& d) { return d / "Brivel.AppImage"; }, {}, true},
        {"a type-1 AppImage", as_target(std::string("\x7f" "ELF\x01\x01\x01\x00" "AI\x01", 11) + "rest"), {}, true},
        {"a notes file", as_target("shopping: milk, bread\n"), {}, false},
        {"a shell script", as_target("#!/bin/sh\necho installed\n"), {}, false},
        {"an ELF file without the AppImage magic", as_target(std::string("\x7f" "ELF\x02\x01\x01\x00\x00\x00\x00", 11) + "x"),
         {}, false},
        {"an AppImage magic of an unknown type", as_target(std::string("\x7f" "ELF\x02\x01\x01\x00" "AI\x03", 11) + "x"),
         {}, false},
        {"the magic without the ELF header", as_target(std::string("#!/bin/s" "AI\x02", 11) + "x"), {}, false},
        {"a file shorter than the magic", as_target(std::string("\x7f" "ELF\x02\x01\x01\x00" "AI", 10)), {}, false},
        {"APPIMAGE unset", [](const fs::path&) { return std::nullopt; }, {}, false},
        {"APPIMAGE relative", [](const fs::path&) { return fs::path("Brivel.AppImage"); }, {}, false},
        {"APPIMAGE names nothing", [](const fs::path& d) { return d / "missing.AppImage"; }, {}, false},
        {"APPIMAGE names a directory",
         [](const fs::path& d) {
             fs::create_directory(d / "dir.AppImage");
             return d / "dir.AppImage";
         },
         {}, false},
        {"APPIMAGE names a link to an AppImage",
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
        auto private_dir = temp.path() / "tmp";
        fs::create_directory(dir);
        fs::create_directory(private_dir);
        fs::permissions(dir, fs::perms(0777));
        fs::permissions(private_dir, fs::perms(0777));
        write_file(dir / "Brivel.AppImage", old_bytes);
        fs::permissions(dir / "Brivel.AppImage", fs::perms(0755));
        auto appimage = c.prepare(dir);
        auto before = names_in(dir);
        std::map<std::string, std::string> contents;
        for (const auto& name : before)
            if (fs::is_regular_file(fs::symlink_status(dir / name))) contents[name] = read_file(dir / name);

        bool installed = install_in_child(c.limits, [&] {
            if (appimage) setenv("APPIMAGE", appimage->c_str(), 1);
            else unsetenv("APPIMAGE");
            setenv("TMPDIR", private_dir.c_str(), 1);
            return download_and_install(new_bytes);
        });
        fs::permissions(dir, fs::perms(0777));

        EXPECT_EQ(installed, c.installs) << c.what;
        // Never a package file left behind, beside the target or elsewhere, whatever happened.
        EXPECT_EQ(names_in(dir), before) << c.what;
        EXPECT_TRUE(names_in(private_dir).empty()) << c.what;
        if (c.installs) {
            EXPECT_EQ(read_file(*appimage), new_bytes) << c.what;
            EXPECT_EQ(fs::status(*appimage).permissions() & fs::perms::all, fs::perms(0755)) << c.what;
        } else {
            for (const auto& [name, content] : contents) EXPECT_EQ(read_file(dir / name), content) << c.what << ": " << name;
        }
    }
}

TEST(UpdateInstall, LeftoversOfInterruptedInstallsAreRemoved) {
    TempDir temp;
    auto dir = temp.path();
    auto appimage = dir / "Brivel.AppImage";
    write_file(appimage, appimage_bytes("installed"));
    // A download in progress holds its package file locked.
    auto running = upd::PackageFile::beside(appimage);
    ASSERT_TRUE(running) << running.error();
    const auto running_name = running.value().path().filename().string();

    struct Case {
        const char* name;
        enum { file, directory, link, others } kind;
        bool removed;
    } cases[] = {
        {".Brivel.AppImage.update-Ab12Cd", Case::file, true},
        {".Brivel.AppImage.update-zzzzzz", Case::file, true},
        {".Brivel.AppImage.update-Ab12C", Case::file, false},
        {".Brivel.AppImage.update-Ab12Cd7", Case::file, false},
        {".Brivel.AppImage.update-Ab-2Cd", Case::file, false},
        {"Brivel.AppImage.update-Ab12Cd", Case::file, false},
        {".Other.AppImage.update-Ab12Cd", Case::file, false},
        {".Brivel.AppImage.tmp-Ab12Cd", Case::file, false},
        {".Brivel.AppImage.update-Dir123", Case::directory, false},
        {".Brivel.AppImage.update-Lnk123", Case::link, false},
        {".Brivel.AppImage.update-Usr123", Case::others, false},
    };
    for (const auto& c : cases) {
        auto path = dir / c.name;
        switch (c.kind) {
            case Case::file: write_file(path, "part of a package"); break;
            case Case::directory: fs::create_directory(path); break;
            case Case::link: fs::create_symlink(appimage, path); break;
            case Case::others:
                // Only root can give a file to another user; others leave the case out.
                if (geteuid() != 0) continue;
                write_file(path, "another user's file");
                ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
                break;
        }
    }
    upd::remove_install_leftovers(appimage);
    for (const auto& c : cases) {
        if (c.kind != Case::others || geteuid() == 0) {
            EXPECT_EQ(!fs::exists(fs::symlink_status(dir / c.name)), c.removed) << c.name;
        }
    }
    EXPECT_TRUE(fs::exists(dir / running_name)) << "the locked package file of a running download";
    EXPECT_EQ(read_file(appimage), appimage_bytes("installed"));
    // Once its download ends (here: its process), it is a leftover like any other.
    running.value().remove();
    EXPECT_FALSE(fs::exists(dir / running_name));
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
        auto file = upd::PackageFile::private_file();
        ASSERT_TRUE(file && file.value().append(as_bytes(package)));
        auto result = upd::install_deb(file.value(), "/usr/bin/Brivel",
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
    for (auto kind : {"unknown", "rpm"}) {
        auto file = upd::PackageFile::private_file();
        ASSERT_TRUE(file);
        EXPECT_FALSE(upd::install_update_bytes(kind, file.value())) << kind;
    }
}

}  // namespace
