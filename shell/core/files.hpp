// Small file helpers of the shell: whole-file reads, crash-safe replacement, the user's
// configuration directory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The whole content of a regular file; none when it is missing, not a regular file, unreadable or
// longer than `max_bytes` (checked before anything is read, and again as the file is read, in case
// it grows meanwhile).
std::optional<std::string> read_text_file(const std::filesystem::path& path,
                                          std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// Replaces `path` whole with `bytes`, so that a reader sees either the old or the new content and
// never a part: creates the parent directories, writes a fresh temporary sibling (created
// exclusively, mode 0644 less the umask), flushes it to disk and renames it over the target.
// The temporary file is removed on every failure. False on failure; never throws.
// A process killed while writing leaves its temporary file behind; each call first removes such
// leftovers of earlier writes of the same target (see remove_leftover_temp_files).
bool write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporary files that interrupted write_file_atomic calls for `path` left beside it:
// regular files of this user whose name is exactly that of a temporary file of this target. A
// writer holds a lock on its temporary file while it works, so a write in progress in another
// process or thread keeps its file. Failures are ignored; never throws.
void remove_leftover_temp_files(const std::filesystem::path& path);

// The user's configuration directory from the two environment values: XDG_CONFIG_HOME when it is
// set and absolute (the base-directory rules ignore a relative one), else HOME/.config when HOME is
// set and absolute; none otherwise. Null or empty values count as unset.
std::optional<std::filesystem::path> config_dir_from(const char* xdg_config_home, const char* home);

// config_dir_from applied to this process's environment.
std::optional<std::filesystem::path> user_config_dir();

// The application's own directory inside user_config_dir(). None also when `app_id` is not a single
// plain path component, so that the identifier can never point elsewhere.
std::optional<std::filesystem::path> app_config_dir(std::string_view app_id);

}  // namespace shell
