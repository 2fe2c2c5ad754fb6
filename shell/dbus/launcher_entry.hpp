// The unread count on the application's launcher entry, the way docks and panels that show counts
// take it: the signal "Update" of com.canonical.Unity.LauncherEntry for
// "application://<desktop entry file name>" with "count" and "count-visible", and the method
// "Query" that answers the same for a dock that starts after the count was set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell::dbus {

inline constexpr char launcher_entry_interface[] = "com.canonical.Unity.LauncherEntry";

// "application://" followed by the desktop entry file name ("Brivel.desktop").
std::string launcher_entry_uri(std::string_view desktop_entry);

// Main thread. Shows the count on the entry, or hides it for none; without a session bus
// nothing happens.
void set_launcher_count(std::string_view desktop_entry, std::optional<std::uint32_t> count);

}  // namespace shell::dbus
