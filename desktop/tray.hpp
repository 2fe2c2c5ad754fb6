// The tray's texts and what its menu and icon do.
#pragma once

#include "shell/core/guarded.hpp"
#include "shell/tray.hpp"

#include <cstdint>
#include <string>

namespace desktop {

// The tray's id, by which the program finds its icon again.
inline constexpr char tray_id[] = "brivel";

struct TrayTextRecord {
    shell::MenuItemHandle open_item;
    shell::MenuItemHandle quit_item;
    std::string one;    // tooltip for exactly one unread mention
    std::string other;  // for two or more; "{{ count }}" and "{{count}}" stand for the number
    std::uint32_t count = 0;
};

// The menu labels and unread texts in the page's language, and the last unread count. Registered
// by the setup hook before any command can arrive; set_tray_labels and set_badge share its lock,
// which they take before the shell's tray registry.
struct TrayText {
    explicit TrayText(TrayTextRecord record) : record(std::move(record)) {}
    shell::Guarded<TrayTextRecord> record;
};

// The tooltip for the record's count: "Brivel" for none, `one` as it is for one, `other` with the
// count in place of its placeholders for more.
std::string tray_unread_text(const TrayTextRecord& text);

// The application's tray icon, or none.
shell::TrayHandle find_app_tray(const shell::AppHandle& app);

// Relabels the menu, keeps the unread texts and recomputes the tooltip.
void set_tray_labels(const shell::AppHandle& app, std::string open, std::string quit, std::string one,
                     std::string other);

void on_tray_menu_event(const shell::AppHandle& app, const shell::TrayMenuEvent& event);
// Only the release of a single left click shows the main window.
void on_tray_icon_event(const shell::AppHandle& app, const shell::TrayIconEvent& event);

}  // namespace desktop
