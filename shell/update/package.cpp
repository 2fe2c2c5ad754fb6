#include "shell/update/package.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace shell::update {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view beside_infix = ".update-";
constexpr std::size_t random_chars = 6;  // mkstemp's XXXXXX, from letters and digits

std::string beside_prefix(std::string_view target_name) {
    return "." + std::string(target_name) + std::string(beside_infix);
}

// A fresh file from `path_template` (ending in XXXXXX), created exclusively and locked. The
// clean-up in another process may take the file for a leftover in the instant between its creation
// and the lock; it is unlinked then, and another name is tried.
Result<int> create_locked(std::string& path_template) {
    const std::string original = path_template;
    for (int attempt = 0; attempt < 8; ++attempt) {
        path_template = original;
        int fd = ::mkostemp(path_template.data(), O_CLOEXEC);
        if (fd < 0) return Result<int>::failure("cannot create the package file: " + std::string(std::strerror(errno)));
        // Where the file system has no such locks, the clean-up cannot take the lock either and
        // leaves every file alone.
        (void)::flock(fd, LOCK_EX);
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
        ::close(fd);
    }
    return Result<int>::failure("cannot create the package file");
}

// Removes one leftover. Its writer held a lock on it until it renamed the file away or died, so
// taking the lock proves that nothing uses it; the name is checked to still be the file that was
// locked, so that a file that took its place meanwhile is left alone.
void remove_if_abandoned(int dir_fd, const char* name) {
    auto ours = [](const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); };
    auto same = [](const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; };
    // Looked at before it is opened: opening a device or a FIFO can have effects of its own.
    struct stat named {};
    if (::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !ours(named)) return;
    int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && ours(opened) && same(opened, named) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same(opened, named))
        ::unlinkat(dir_fd, name, 0);
    ::close(fd);
}

}  // namespace

Result<PackageFile> PackageFile::beside(const fs::path& target) {
    std::string path = (target.parent_path() / (beside_prefix(target.filename().string()) + "XXXXXX")).string();
    auto fd = create_locked(path);
    if (!fd) return Result<PackageFile>::failure(fd.error());
    return PackageFile(fd.value(), path);
}

Result<PackageFile> PackageFile::private_file() {
    std::error_code error;
    auto dir = fs::temp_directory_path(error);
    if (error) return Result<PackageFile>::failure("no temporary directory");
    std::string path = (dir / "brivel-update-XXXXXX").string();
    auto fd = create_locked(path);
    if (!fd) return Result<PackageFile>::failure(fd.error());
    return PackageFile(fd.value(), path);
}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), size_(other.size_) {}

PackageFile& PackageFile::operator=(PackageFile&& other) noexcept {
    if (this != &other) {
        remove();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        size_ = other.size_;
    }
    return *this;
}

PackageFile::~PackageFile() { remove(); }

bool PackageFile::append(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return false;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        size_ += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool PackageFile::flush() { return fd_ >= 0 && ::fsync(fd_) == 0; }

bool PackageFile::rename_over(const fs::path& target, mode_t mode) {
    if (fd_ < 0 || ::fchmod(fd_, mode) != 0 || !flush()) return false;
    // The lock goes with the descriptor, so the descriptor stays open until the file has its final
    // name; close's own report of delayed write errors is then too late to matter.
    if (::rename(path_.c_str(), target.c_str()) != 0) return false;
    ::close(std::exchange(fd_, -1));
    path_.clear();
    return true;
}

void PackageFile::remove() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(std::exchange(fd_, -1));
    path_.clear();
}

bool is_package_file_name(std::string_view name, std::string_view target_name) {
    const std::string prefix = beside_prefix(target_name);
    if (name.size() != prefix.size() + random_chars || !name.starts_with(prefix)) return false;
    return std::ranges::all_of(name.substr(prefix.size()), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

void remove_install_leftovers(const fs::path& target) {
    try {
        const std::string target_name = target.filename().string();
        if (target_name.empty()) return;
        DIR* listing = ::opendir(target.parent_path().c_str());
        if (!listing) return;
        const int dir_fd = ::dirfd(listing);
        while (const dirent* entry = ::readdir(listing))
            if (is_package_file_name(entry->d_name, target_name)) remove_if_abandoned(dir_fd, entry->d_name);
        ::closedir(listing);
    } catch (...) {
        // Building the names ran out of memory before the directory was opened: nothing to undo.
    }
}

}  // namespace shell::update
