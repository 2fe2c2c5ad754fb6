/*
 * Installs a downloaded package by the kind this build was packaged as. An AppImage is installed
 * by renaming the package over the running file. A Debian package is installed by running the
 * system's package tool on it with elevated rights. package_file_for picks where a download is
 * written, and install_update_bytes later picks the installer; for an AppImage both rely on
 * $APPIMAGE, so the package sits in the directory of the file it replaces.
 */
#include "shell/update/install.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace shell::update {
namespace {

namespace fs = std::filesystem;

// Makes a rename in `dir` durable: fsync on the directory writes its entries to disk. False when
// the directory cannot be opened or synced.
bool sync_directory(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Runs argv and waits; true when it exits with status 0.
bool run_and_wait(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawnp searches PATH for argv[0], so bare names such as the DebTools defaults are
    // found; the child inherits this process's environment.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // A signal during the wait makes waitpid fail with EINTR; waiting again keeps the child's exit
    // status from being lost.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::optional<fs::path> running_program() {
    // Resolved on the first call and kept for the rest of the process; a failed lookup is kept as
    // none too.
    static const std::optional<fs::path> path = []() -> std::optional<fs::path> {
        std::error_code error;
        auto p = fs::read_symlink("/proc/self/exe", error);
        if (error) return std::nullopt;
        return p;
    }();
    return path;
}

bool is_appimage(const fs::path& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link to an AppImage is refused; O_NOFOLLOW
    // refuses one at open as well.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    std::array<unsigned char, 11> head{};
    // A file shorter than the 11 bytes asked for gives a short read and is refused by the size
    // comparison below.
    ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    ::close(fd);
    constexpr std::array<unsigned char, 4> elf{0x7f, 'E', 'L', 'F'};
    return n == static_cast<ssize_t>(head.size()) && std::equal(elf.begin(), elf.end(), head.begin()) &&
           head[8] == 'A' && head[9] == 'I' && (head[10] == 1 || head[10] == 2);
}

std::optional<fs::path> running_appimage() {
    const char* env = std::getenv("APPIMAGE");
    if (!env || *env != '/') return std::nullopt;
    fs::path path(env);
    if (!is_appimage(path)) return std::nullopt;
    return path;
}

Result<PackageFile> package_file_for(std::string_view package_kind) {
    // An installation of another kind, a missing or invalid $APPIMAGE, or no file made beside it
    // each fall back to a private temporary file.
    if (package_kind == "appimage")
        if (auto appimage = running_appimage())
            if (auto beside = PackageFile::beside(*appimage)) return beside;
    return PackageFile::private_file();
}

Result<Installed> install_appimage(const std::optional<fs::path>& appimage, PackageFile& package) {
    using R = Result<Installed>;
    if (!appimage || appimage->empty() || !appimage->is_absolute()) return R::failure("APPIMAGE is not set");
    if (!is_appimage(*appimage)) return R::failure("APPIMAGE does not name an AppImage");
    if (::access(appimage->c_str(), W_OK) != 0) return R::failure("APPIMAGE is not writable");
    // Only a package named for this AppImage in the AppImage's own directory is accepted, so a
    // single rename replaces exactly this file.
    if (package.path().parent_path() != appimage->parent_path() ||
        !is_package_file_name(package.path().filename().string(), appimage->filename().string()))
        return R::failure("the package was not put beside the AppImage");
    if (!package.rename_over(*appimage, 0755)) return R::failure("cannot put the new AppImage in place");
    // The rename is what makes the new file the program; a crash now must not undo it.
    sync_directory(appimage->parent_path());
    return Installed{*appimage};
}

Result<Installed> install_deb(PackageFile& package, const fs::path& installed_program, const DebTools& tools) {
    using R = Result<Installed>;
    // The file is this user's alone (mode 0600); the elevated tool reads it as root.
    bool written = package.flush();
    // The tool runs only after the flush succeeds, so it reads the whole package.
    bool installed = written && run_and_wait({tools.elevate, tools.package_tool, "-i", package.path().string()});
    package.remove();
    if (!written) return R::failure("cannot write the package");
    if (!installed) return R::failure("the package tool did not install the package");
    return Installed{installed_program};
}

Result<Installed> install_update_bytes(std::string_view package_kind, PackageFile& package) {
    using R = Result<Installed>;
    if (package_kind == "appimage") {
        const char* env = std::getenv("APPIMAGE");
        // An empty $APPIMAGE becomes none; any other value, relative ones included, is left to
        // install_appimage to refuse with its own message.
        return install_appimage(env && *env ? std::optional<fs::path>(env) : std::nullopt, package);
    }
    if (package_kind == "deb") {
        auto program = running_program();
        if (!program) return R::failure("the running program's path is unknown");
        return install_deb(package, *program);
    }
    return R::failure("this installation cannot update itself");
}

}  // namespace shell::update
