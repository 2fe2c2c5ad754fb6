#include "shell/glib/autostart_entry.hpp"

#include "shell/core/desktop_entry.hpp"
#include "shell/core/files.hpp"
#include "shell/glib/gobject_ptr.hpp"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace shell::glib {
namespace {

constexpr char group[] = "Desktop Entry";
// An entry is a few hundred bytes; anything far bigger is not one we wrote.
constexpr std::size_t max_entry_bytes = 1 << 20;

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileFree>;

bool plain_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos &&
           g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr);
}

std::optional<std::string> raw_value(GKeyFile* file, const char* key) {
    GCharsPtr<> value(g_key_file_get_value(file, group, key, nullptr));
    if (!value) return std::nullopt;
    return std::string(value.get());
}

}  // namespace

std::filesystem::path autostart_entry_file(const AutostartEntry& entry) {
    return entry.dir / (entry.name + ".desktop");
}

std::optional<std::string> autostart_entry_text(const AutostartEntry& entry) {
    if (!plain_file_name(entry.name)) return std::nullopt;
    auto exec = desktop_exec_value(entry.argv);
    if (!exec) return std::nullopt;
    KeyFilePtr file(g_key_file_new());
    // Strings are escaped here, not by set_string, which leaves most tabs as they are.
    auto set = [&](const char* key, const std::string& value) {
        g_key_file_set_value(file.get(), group, key, key_file_string(value).c_str());
    };
    set("Type", "Application");
    set("Version", "1.0");
    set("Name", entry.name);
    if (!entry.comment.empty()) set("Comment", entry.comment);
    set("Exec", *exec);
    if (!entry.icon.empty()) set("Icon", entry.icon);
    g_key_file_set_boolean(file.get(), group, "Terminal", FALSE);
    g_key_file_set_boolean(file.get(), group, "X-GNOME-Autostart-enabled", TRUE);
    gsize length = 0;
    GCharsPtr<> data(g_key_file_to_data(file.get(), &length, nullptr));
    if (!data) return std::nullopt;
    return std::string(data.get(), length);
}

bool write_autostart_entry(const AutostartEntry& entry) {
    auto text = autostart_entry_text(entry);
    return text && write_file_atomic(autostart_entry_file(entry), *text);
}

bool remove_autostart_entry(const AutostartEntry& entry) {
    if (!plain_file_name(entry.name)) return false;
    return ::unlink(autostart_entry_file(entry).c_str()) == 0 || errno == ENOENT;
}

std::optional<bool> autostart_entry_enabled(const AutostartEntry& entry) {
    if (!plain_file_name(entry.name)) return std::nullopt;
    auto path = autostart_entry_file(entry);
    std::error_code error;
    auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return false;
    if (error) return std::nullopt;
    // Read through the size-capped reader: a FIFO or a huge file in its place must not hang us.
    auto text = read_text_file(path, max_entry_bytes);
    if (!text) return std::nullopt;
    KeyFilePtr file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), text->data(), text->size(), G_KEY_FILE_NONE, nullptr) ||
        !g_key_file_has_group(file.get(), group))
        return std::nullopt;
    auto hidden = raw_value(file.get(), "Hidden");
    auto gnome = raw_value(file.get(), "X-GNOME-Autostart-enabled");
    return shell::autostart_entry_enabled(hidden, gnome);
}

std::optional<std::filesystem::path> user_autostart_dir() {
    auto config = user_config_dir();
    if (!config) return std::nullopt;
    return *config / "autostart";
}

std::optional<std::string> running_program_path() {
    if (const char* appimage = std::getenv("APPIMAGE"); appimage && appimage[0] == '/') return std::string(appimage);
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || exe.empty()) return std::nullopt;
    return exe.string();
}

}  // namespace shell::glib
