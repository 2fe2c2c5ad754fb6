// Putting a verified package in place of the installed program, by package kind.
#pragma once

#include "shell/core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace shell::update {

struct Installed {
    std::filesystem::path program;  // what the restart runs
};

// AppImage: the new file is written beside `appimage` in its directory (created exclusively, mode
// 0755, flushed to disk) and renamed over it. Refused, with nothing touched, when `appimage` is none,
// not a regular file or not writable; on any later failure the temporary file is removed and the
// old file is left as it was.
Result<Installed> install_appimage(const std::optional<std::filesystem::path>& appimage,
                                   std::span<const std::uint8_t> bytes);

// The system's package tool with elevated rights: the package goes to a private temporary file,
// then `pkexec dpkg -i` installs it; the user's refusal to authenticate is a failure like any
// other. `elevate` and `package_tool` name the programs (tests put stand-ins there).
struct DebTools {
    std::string elevate = "pkexec";
    std::string package_tool = "dpkg";
};
Result<Installed> install_deb(std::span<const std::uint8_t> bytes, const std::filesystem::path& installed_program,
                              const DebTools& tools = {});

// By the package kind this program was built as; "unknown" cannot install.
Result<Installed> install_update_bytes(std::string_view package_kind, std::span<const std::uint8_t> bytes);

// The running program's file, as it was when the process started (a replaced file is still named).
std::optional<std::filesystem::path> running_program();

}  // namespace shell::update
