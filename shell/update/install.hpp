// Putting a verified package in place of the installed program, by package kind.
#pragma once

#include "shell/core/result.hpp"
#include "shell/update/package.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell::update {

struct Installed {
    std::filesystem::path program;  // what the restart runs
};

// Whether `path` names an AppImage: a regular file itself (not a link to one) that is an ELF file
// with the AppImage magic ("AI" and the type, 1 or 2) at offset 8. Only such a file is ever replaced.
bool is_appimage(const std::filesystem::path& path);

// The AppImage this program runs as: $APPIMAGE, when it is an absolute path naming an AppImage.
std::optional<std::filesystem::path> running_appimage();

// Where a package for an installation of `package_kind` goes while it is downloaded: for an AppImage
// installation beside the running AppImage, to be renamed over it; anywhere else (a Debian
// package, or an installation that cannot take it, for which a check still fetches it) a private
// temporary file.
Result<PackageFile> package_file_for(std::string_view package_kind);

// AppImage: `package` (beside `appimage` in its directory) is given mode 0755, flushed to disk and
// renamed over it. Refused, with nothing touched, when `appimage` is none, relative, not an
// AppImage, not writable, or not the file the package was put beside.
Result<Installed> install_appimage(const std::optional<std::filesystem::path>& appimage, PackageFile& package);

// The system's package tool with elevated rights: `pkexec dpkg -i` installs the package from its
// private file, which is removed afterwards; the user's refusal to authenticate is a failure like
// any other. `elevate` and `package_tool` name the programs (tests put stand-ins there).
struct DebTools {
    std::string elevate = "pkexec";
    std::string package_tool = "dpkg";
};
Result<Installed> install_deb(PackageFile& package, const std::filesystem::path& installed_program,
                              const DebTools& tools = {});

// By the package kind this program was built as; "unknown" cannot install.
Result<Installed> install_update_bytes(std::string_view package_kind, PackageFile& package);

// The running program's file, as it was when the process started (a replaced file is still named).
std::optional<std::filesystem::path> running_program();

}  // namespace shell::update
