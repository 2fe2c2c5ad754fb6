// The unread badge, the tray image and the application icon.
#pragma once

#include "shell/app.hpp"
#include "shell/core/command_args.hpp"

#include <cstdint>
#include <optional>

namespace desktop {

// The desktop entry by whose file name docks and panels know the program.
inline constexpr char desktop_entry_name[] = "Brivel.desktop";

// The count on the main window's launcher entry (0 takes it away), the tray image when `tray_image`
// makes one, and the count kept in TrayText with the tray tooltip made from it. Without a tray the
// count is not kept; with a poisoned TrayText lock the tooltip is cleared.
void set_badge(const shell::AppHandle& app, std::uint32_t count, std::optional<shell::Icon> tray_image);

// The main window's icon, when `icon` makes an image.
void set_app_icon(const shell::AppHandle& app, shell::Icon icon);

}  // namespace desktop
