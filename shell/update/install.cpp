#include "shell/update/install.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace shell::update {
namespace {

namespace fs = std::filesystem;

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// A fresh file from a template ending in XXXXXX, created exclusively; its descriptor, or -1.
int create_exclusive(std::string& path_template) { return ::mkostemp(path_template.data(), O_CLOEXEC); }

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
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::optional<fs::path> running_program() {
    static const std::optional<fs::path> path = []() -> std::optional<fs::path> {
        std::error_code error;
        auto p = fs::read_symlink("/proc/self/exe", error);
        if (error) return std::nullopt;
        return p;
    }();
    return path;
}

Result<Installed> install_appimage(const std::optional<fs::path>& appimage, std::span<const std::uint8_t> bytes) {
    using R = Result<Installed>;
    if (!appimage || appimage->empty() || !appimage->is_absolute()) return R::failure("APPIMAGE is not set");
    struct stat st {};
    if (::lstat(appimage->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return R::failure("APPIMAGE is not a regular file");
    if (::access(appimage->c_str(), W_OK) != 0) return R::failure("APPIMAGE is not writable");

    std::string temp = (appimage->parent_path() / ("." + appimage->filename().string() + ".update-XXXXXX")).string();
    int fd = create_exclusive(temp);
    if (fd < 0) return R::failure("cannot create the new AppImage beside the old one");
    bool ok = ::fchmod(fd, 0755) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), appimage->c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return R::failure("cannot put the new AppImage in place");
    }
    // The rename is what makes the new file the program; a crash now must not undo it.
    sync_directory(appimage->parent_path());
    return Installed{*appimage};
}

Result<Installed> install_deb(std::span<const std::uint8_t> bytes, const fs::path& installed_program,
                              const DebTools& tools) {
    using R = Result<Installed>;
    std::error_code error;
    auto dir = fs::temp_directory_path(error);
    if (error) return R::failure("no temporary directory");
    // Readable by this user alone (mkstemp's 0600); the elevated tool reads it as root.
    std::string temp = (dir / "brivel-update-XXXXXX.deb").string();
    int fd = ::mkostemps(temp.data(), 4, O_CLOEXEC);
    if (fd < 0) return R::failure("cannot create a temporary file for the package");
    bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
    written = (::close(fd) == 0) && written;
    bool installed = written && run_and_wait({tools.elevate, tools.package_tool, "-i", temp});
    ::unlink(temp.c_str());
    if (!written) return R::failure("cannot write the package");
    if (!installed) return R::failure("the package tool did not install the package");
    return Installed{installed_program};
}

Result<Installed> install_update_bytes(std::string_view package_kind, std::span<const std::uint8_t> bytes) {
    using R = Result<Installed>;
    if (package_kind == "appimage") {
        const char* env = std::getenv("APPIMAGE");
        return install_appimage(env && *env ? std::optional<fs::path>(env) : std::nullopt, bytes);
    }
    if (package_kind == "deb") {
        auto program = running_program();
        if (!program) return R::failure("the running program's path is unknown");
        return install_deb(bytes, *program);
    }
    return R::failure("this installation cannot update itself");
}

}  // namespace shell::update
