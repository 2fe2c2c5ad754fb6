#include "shell/core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
std::string temp_name(const std::string& target_name, std::mt19937_64& rng) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string name = "." + target_name.substr(0, 160) + ".";
    auto bits = rng();
    for (int i = 0; i < 12; ++i, bits >>= 4) name += hex[bits & 0xf];
    return name + ".tmp";
}

bool is_absolute_value(const char* value) { return value != nullptr && value[0] == '/'; }

}  // namespace

std::optional<std::string> read_text_file(const fs::path& path) {
    // O_NONBLOCK so that a FIFO at the path cannot hang the caller; regular files ignore it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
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

        std::mt19937_64 rng(std::random_device{}());
        fs::path temp;
        int raw_fd = -1;
        for (int attempt = 0; attempt < 16; ++attempt) {
            temp = dir / temp_name(name.string(), rng);
            raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
            if (raw_fd >= 0 || errno != EEXIST) break;
        }
        if (raw_fd < 0) return false;
        UniqueFd fd(raw_fd);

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
