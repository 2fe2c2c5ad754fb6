#include "shell/core/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace shell {
namespace {

namespace fs = std::filesystem;

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // close() reports delayed write errors (NFS, quotas), so callers that care check its result.
    bool reset() {
        if (fd_ < 0) return true;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Hidden, clearly temporary and unique: two writers of the same target never share a temp file.
// The target's name is shortened so that the temp name stays within the file-name limit.
constexpr std::size_t temp_target_chars = 160;
constexpr std::size_t temp_random_digits = 12;
constexpr std::string_view temp_suffix = ".tmp";

std::string temp_prefix(const std::string& target_name) { return "." + target_name.substr(0, temp_target_chars) + "."; }

std::string temp_name(const std::string& target_name, std::mt19937_64& rng) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string name = temp_prefix(target_name);
    auto bits = rng();
    for (std::size_t i = 0; i < temp_random_digits; ++i, bits >>= 4) name += hex[bits & 0xf];
    return name + std::string(temp_suffix);
}

// Whether `name` is one that temp_name can give for the target with this temp_prefix.
bool is_temp_name(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + temp_random_digits + temp_suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(temp_suffix)) return false;
    const std::string_view digits = name.substr(prefix.size(), temp_random_digits);
    return std::ranges::all_of(digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes one leftover. Its writer held a lock on it until it renamed the file away or died, so
// taking the lock proves that no write is using it; the name is checked to still be the file we
// locked, so that a file that took its place meanwhile is left alone.
void remove_if_abandoned(int dir_fd, const char* name) {
    auto ours = [](const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); };
    auto same = [](const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; };
    // Looked at before it is opened: opening a device or a FIFO can have effects of its own.
    struct stat named {};
    if (::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !ours(named)) return;
    UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !ours(opened) || !same(opened, named)) return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
    if (::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !same(opened, named)) return;
    ::unlinkat(dir_fd, name, 0);
}

bool is_absolute_value(const char* value) { return value != nullptr && value[0] == '/'; }

}  // namespace

std::optional<std::string> read_text_file(const fs::path& path, std::size_t max_bytes) {
    // O_NONBLOCK so that a FIFO at the path cannot hang the caller; regular files ignore it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return std::nullopt;
    try {
        std::string content;
        content.reserve(static_cast<std::size_t>(st.st_size));
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n == 0) return content;
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (static_cast<std::size_t>(n) > max_bytes - content.size()) return std::nullopt;
            content.append(buffer, static_cast<std::size_t>(n));
        }
    } catch (...) {
        return std::nullopt;
    }
}

bool write_file_atomic(const fs::path& path, std::string_view bytes) {
    try {
        const fs::path name = path.filename();
        if (name.empty() || name == "." || name == "..") return false;
        const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return false;
        remove_leftover_temp_files(path);

        std::mt19937_64 rng(std::random_device{}());
        fs::path temp;
        int raw_fd = -1;
        for (int attempt = 0; attempt < 16; ++attempt) {
            temp = dir / temp_name(name.string(), rng);
            raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
            if (raw_fd < 0) {
                if (errno == EEXIST) continue;
                break;
            }
            // The lock tells other writers' clean-up that this file is in use. One of them may have
            // taken the file as a leftover in the instant before the lock: it is then unlinked, and
            // another name is tried. Where the file system has no such locks, clean-up cannot
            // take the lock either and leaves every file alone.
            (void)::flock(raw_fd, LOCK_EX);
            struct stat st {};
            if (::fstat(raw_fd, &st) != 0 || st.st_nlink > 0) break;
            ::close(raw_fd);
            raw_fd = -1;
        }
        if (raw_fd < 0) return false;
        UniqueFd fd(raw_fd);
        // Closing `fd` is checked for delayed write errors before the rename, and would drop the
        // lock with it; this second descriptor of the same open file keeps the lock until the
        // file has its final name.
        UniqueFd lock_holder(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
        if (!lock_holder) {
            ::unlink(temp.c_str());
            return false;
        }

        const bool written = write_all(fd.get(), bytes) && ::fsync(fd.get()) == 0;
        const bool closed = fd.reset();
        if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
            ::unlink(temp.c_str());
            return false;
        }
        // Makes the rename itself durable. The new content is in place either way, so a failure
        // here is not reported.
        UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir_fd) ::fsync(dir_fd.get());
        return true;
    } catch (...) {
        // Allocation failures while building paths, all of which happen before the temp file
        // exists: nothing from the temp file's creation on allocates.
        return false;
    }
}

void remove_leftover_temp_files(const fs::path& path) {
    try {
        const fs::path name = path.filename();
        if (name.empty() || name == "." || name == "..") return;
        const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
        const std::string prefix = temp_prefix(name.string());
        DIR* listing = ::opendir(dir.c_str());
        if (!listing) return;
        const int dir_fd = ::dirfd(listing);
        while (const dirent* entry = ::readdir(listing)) {
            if (is_temp_name(entry->d_name, prefix)) remove_if_abandoned(dir_fd, entry->d_name);
        }
        ::closedir(listing);
    } catch (...) {
        // Building the names ran out of memory before the directory was opened: nothing to undo.
    }
}

std::optional<fs::path> config_dir_from(const char* xdg_config_home, const char* home) {
    if (is_absolute_value(xdg_config_home)) return fs::path(xdg_config_home);
    if (is_absolute_value(home)) return fs::path(home) / ".config";
    return std::nullopt;
}

std::optional<fs::path> user_config_dir() {
    return config_dir_from(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::optional<fs::path> app_config_dir(std::string_view app_id) {
    if (app_id.empty() || app_id == "." || app_id == ".." ||
        app_id.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return std::nullopt;
    auto base = user_config_dir();
    if (!base) return std::nullopt;
    return *base / app_id;
}

}  // namespace shell
