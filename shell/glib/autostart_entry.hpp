// The login autostart entry: an XDG autostart desktop entry, "<name>.desktop" in the user's
// autostart folder, that the desktop runs when the user logs in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shell::glib {

struct AutostartEntry {
    std::filesystem::path dir;      // the autostart folder
    std::string name;               // the entry's Name, and its file name without ".desktop"
    std::vector<std::string> argv;  // the command it runs, program first
    std::string icon;               // the icon's name in the icon theme; no Icon key when empty
    std::string comment;            // what the program is, for session managers; no Comment when empty
};

std::filesystem::path autostart_entry_file(const AutostartEntry& entry);

// The entry's text: an application entry with its icon and comment that runs `argv` (Exec quoted
// by the Desktop Entry rules) in no terminal. None when the name or an argument cannot be written into a key file.
std::optional<std::string> autostart_entry_text(const AutostartEntry& entry);

// Writes the entry (and the folder, when missing) atomically; a disabled entry there is replaced
// by an enabled one. False when it cannot be written.
bool write_autostart_entry(const AutostartEntry& entry);

// Removes the entry. True also when there was none.
bool remove_autostart_entry(const AutostartEntry& entry);

// Whether the entry exists and the desktop would start it: false when there is none or it has been
// disabled (Hidden=true or X-GNOME-Autostart-enabled=false); none when it cannot be read as a
// desktop entry.
std::optional<bool> autostart_entry_enabled(const AutostartEntry& entry);

// The user's autostart folder, "autostart" in the user's configuration directory.
std::optional<std::filesystem::path> user_autostart_dir();

// The program that a login should start to get this one again: the AppImage when the program runs
// from one ($APPIMAGE, when absolute), else this process's executable. None when neither is known.
std::optional<std::string> running_program_path();

}  // namespace shell::glib
