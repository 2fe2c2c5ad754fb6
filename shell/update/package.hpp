// A package on disk, from the first byte of its download to its installation.
#pragma once

#include "shell/core/result.hpp"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>

namespace shell::update {

// The file is created exclusively (mode 0600) and locked for as long as this object owns it, which
// tells the clean-up of interrupted installs that it is in use. It is removed with the object,
// unless it was renamed into place.
class PackageFile {
public:
    // ".NAME.update-XXXXXX" beside `target` in its directory, ready to be renamed over it.
    static Result<PackageFile> beside(const std::filesystem::path& target);
    // "brivel-update-XXXXXX" in the temporary directory, readable by this user alone.
    static Result<PackageFile> private_file();

    PackageFile(PackageFile&& other) noexcept;
    PackageFile& operator=(PackageFile&& other) noexcept;
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;
    ~PackageFile();

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    std::uint64_t size() const { return size_; }

    // Writes the next bytes at the end; false when they could not all be written.
    bool append(std::span<const std::uint8_t> bytes);
    // Gives the file `mode`, flushes it to disk and renames it over `target` (whose directory it
    // is in); this object owns no file afterwards. False, the file still owned, on any failure.
    bool rename_over(const std::filesystem::path& target, mode_t mode);
    // Flushes the content to disk.
    bool flush();
    // Removes the file now.
    void remove();

private:
    PackageFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
    std::uint64_t size_ = 0;
};

// Whether `name` is one that PackageFile::beside gives for a target named `target_name`.
bool is_package_file_name(std::string_view name, std::string_view target_name);

// Removes what installs killed while writing left beside `target`: regular files of this user whose
// name is exactly one PackageFile::beside gives for it, and which no running download or install
// holds locked. Failures are ignored.
void remove_install_leftovers(const std::filesystem::path& target);

}  // namespace shell::update
