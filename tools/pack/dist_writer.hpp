// Puts a bundle into the front-end build folder that the shell's asset table is made from.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "bundle.hpp"

namespace pack {

// Left empty in the output folder. It marks the folder as this tool's (a folder without it is never
// cleared) and is locked while the folder is written, so two builds cannot interleave.
inline constexpr std::string_view lock_marker = ".brivel-pack.lock";

// Makes `out` hold exactly the bundle and the lock marker. Each file is replaced by rename, and only
// when its bytes changed; every other file below `out` is removed. False with the reason in `error`.
bool write_dist(const std::filesystem::path& out, const Bundle& bundle, std::string& error);

// Replaces `path` with `bytes` through a temporary sibling, so readers see the old or the new file.
bool write_file_atomic(const std::filesystem::path& path, std::string_view bytes, std::string& error);

}  // namespace pack
