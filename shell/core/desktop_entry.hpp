// The parts of a freedesktop.org desktop entry that the login autostart entry needs, without GLib:
// how a command line is written into its Exec key, and when the desktop counts the entry as off.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

// The value of an Exec key that runs `argv` (program first) exactly: an argument holding a
// character the Desktop Entry rules reserve is put in double quotes, with ", `, $ and \ escaped by
// a backslash inside them, and every "%" is doubled so that none reads as a field code. This is the
// value before the key file's own string escapes (\\, \n, \s ...), which the key file writer adds.
// A program path holding "%" is run through /usr/bin/env, since GLib-based desktops look up the
// program before they expand field codes. None when an argument is not valid UTF-8 or holds a NUL:
// no key file can carry it.
std::optional<std::string> desktop_exec_value(std::span<const std::string> argv);

// `text` as a key file's string value: backslashes, line breaks, carriage returns and tabs as the
// escapes \\, \n, \r and \t, and a leading space as \s. GLib's own writer leaves a tab after the
// first character as it is, which makes the entry invalid (a control character in a value).
std::string key_file_string(std::string_view text);

// Whether an autostart entry starts anything, from the raw values of its "Hidden" and
// "X-GNOME-Autostart-enabled" keys (none when absent). A desktop that the user told not to start a
// program keeps its entry and sets one of these: Hidden=true, or X-GNOME-Autostart-enabled=false.
// Booleans are read as GLib reads them ("true"/"1", "false"/"0"); any other value is no setting.
bool autostart_entry_enabled(std::optional<std::string_view> hidden,
                             std::optional<std::string_view> gnome_autostart_enabled);

}  // namespace shell
