/*
 * Writes a bundle into an output folder that only this tool manages, under an exclusive lock on a
 * marker file inside it. write_dist checks that the folder is empty or already marked, takes the
 * lock, writes each file whose bytes differ through write_file_atomic, and then removes every file
 * and emptied folder the bundle does not name. The lock goes when its descriptor closes on return.
 */
#include "dist_writer.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace pack {

namespace fs = std::filesystem;

namespace {

class Fd {
public:
    // Owns one descriptor and closes it on destruction; copying is deleted so it is never closed
    // twice, and a negative value means nothing was opened.
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields none, which the caller treats as different from any
    // bytes.
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) return false;
        // write may take fewer bytes than asked, so the loop carries on from where it stopped.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool failed(std::string& error, std::string what, const fs::path& path, const std::error_code& ec) {
    error = what + " " + path.string() + ": " + ec.message();
    return false;
}

// A folder that holds files but not our marker belongs to someone else: clearing it would lose
// their files, so we refuse instead.
bool owned_or_empty(const fs::path& out, std::string& error) {
    std::error_code ec;
    // The marker is tested first, so a folder this tool has written before may hold anything.
    if (fs::exists(out / lock_marker, ec)) return true;
    const bool empty = fs::is_empty(out, ec);
    if (ec) return failed(error, "cannot read", out, ec);
    if (!empty) {
        error = "refusing to clear " + out.string() + ": it is not empty and was not written by brivel-pack";
        return false;
    }
    return true;
}

bool remove_strays(const fs::path& out, const Bundle& bundle, std::string& error) {
    std::set<fs::path> wanted{out / lock_marker};
    // Keys start with "/", which is dropped: appending a rooted path to `out` would replace `out`
    // altogether.
    for (const auto& [key, bytes] : bundle) wanted.insert(out / key.substr(1));

    std::error_code ec;
    std::vector<fs::path> strays, folders;
    for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Links to folders are not entered and count as files, so a link the bundle does not name
        // is removed itself, not what it points to.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            folders.push_back(it->path());
        } else if (!wanted.contains(it->path())) {
            strays.push_back(it->path());
        }
    }
    if (ec) return failed(error, "cannot list", out, ec);
    for (const fs::path& stray : strays) {
        if (!fs::remove(stray, ec) && ec) return failed(error, "cannot remove", stray, ec);
    }
    // Deepest first, so that a folder emptied by its children goes too.
    std::sort(folders.rbegin(), folders.rend());
    // Reverse lexicographic order puts "a/b" before "a", so children are handled before their
    // parents.
    for (const fs::path& folder : folders) {
        if (fs::is_empty(folder, ec) && !ec) fs::remove(folder, ec);
        if (ec) return failed(error, "cannot remove", folder, ec);
    }
    return true;
}

}  // namespace

bool write_file_atomic(const fs::path& path, std::string_view bytes, std::string& error) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return failed(error, "cannot create", path.parent_path(), ec);

    // A dot name, so that a temporary left by a crash is never taken for part of the bundle.
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    std::string temp = (path.parent_path() / name).string();
    // mkstemp creates the file with mode 0600 in the target's own folder, which keeps the rename
    // below on one file system; fchmod then gives it 0644.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return failed(error, "cannot create a file next to", path, std::error_code(errno, std::generic_category()));
    bool ok = ::fchmod(fd, 0644) == 0 && write_all(fd, bytes);
    // A full disk or a lost network share may only show when the file is closed.
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const std::error_code cause(errno, std::generic_category());
        ::unlink(temp.c_str());
        return failed(error, "cannot write", path, cause);
    }
    return true;
}

bool write_dist(const fs::path& out, const Bundle& bundle, std::string& error) {
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) return failed(error, "cannot create", out, ec);
    // Checked before the marker is opened, since opening creates it and would make any folder look
    // owned.
    if (!owned_or_empty(out, error)) return false;

    const fs::path lock_path = out / lock_marker;
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0) return failed(error, "cannot open", lock_path, std::error_code(errno, std::generic_category()));
    if (::flock(lock.get(), LOCK_EX) != 0)
        return failed(error, "cannot lock", lock_path, std::error_code(errno, std::generic_category()));

    for (const auto& [key, bytes] : bundle) {
        const fs::path path = out / key.substr(1);
        // symlink_status does not follow links, so only a real folder blocks the file; a link at
        // that path is replaced by the rename.
        if (fs::is_directory(fs::symlink_status(path, ec))) {
            error = path.string() + " is a folder where the bundle needs a file";
            return false;
        }
        // Unchanged files keep their time stamps, so what is built from them is not redone.
        if (const auto current = read_file(path); current && *current == bytes) continue;
        if (!write_file_atomic(path, bytes, error)) return false;
    }
    // Strays are removed only after every file is written; an earlier failure leaves them in
    // place.
    return remove_strays(out, bundle, error);
}

}  // namespace pack
