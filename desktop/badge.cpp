// The unread badge, the tray image and the application icon, as the page draws them. The shell
// draws nothing itself: it puts the page's pixels and count where the desktop shows them.
#include "desktop/badge.hpp"

#include "bridge/names.hpp"
#include "desktop/command_table.hpp"
#include "desktop/tray.hpp"
#include "shell/tray.hpp"

#include <optional>
#include <string>
#include <utility>

namespace desktop {
namespace {

// A page's icon as an image; none when its bytes do not make size × size pixels, or make no pixel
// at all (an empty image would only blank the icon). The bytes are moved, never copied or sized
// from the claimed size: a page may claim any size at all.
std::optional<shell::Image> image_of(shell::Icon&& icon) {
    if (!shell::icon_usable(icon) || icon.size == 0) return std::nullopt;
    return shell::Image{icon.size, icon.size, std::move(icon.rgba)};
}

}  // namespace

void set_badge(const shell::AppHandle& app, std::uint32_t count, std::optional<shell::Icon> tray_image) {
    if (auto main = app.get_window(bridge::window::main))
        main->set_badge_count(count ? std::optional(count) : std::nullopt, desktop_entry_name);

    // Without a tray the count has nowhere to be shown and is not kept.
    auto tray = find_app_tray(app);
    if (!tray) return;
    if (tray_image) {
        if (auto image = image_of(std::move(*tray_image))) shell::set_tray_icon(tray, std::move(image));
    }

    auto* state = app.try_managed_state<TrayText>();
    if (!state) return;
    std::optional<std::string> tooltip;
    {
        auto text = state->record.lock();
        // A holder that failed may have left the texts half written: show none of them.
        if (!text.poisoned()) {
            text->count = count;
            tooltip = tray_unread_text(*text);
        }
    }
    // Set once the lock is let go: it is held only for the count and the text made from it.
    shell::set_tray_tooltip(tray, std::move(tooltip));
}

void set_app_icon(const shell::AppHandle& app, shell::Icon icon) {
    auto main = app.get_window(bridge::window::main);
    if (!main) return;
    if (auto image = image_of(std::move(icon))) main->set_icon(std::move(*image));
}

CommandAnswer SetBadge::run(const App& app, SetBadge& command) {
    // The overlay image is for task bars that draw one over the window's button; none here does,
    // so it is only checked (by reading it) and dropped.
    command.overlay.reset();
    set_badge(app, command.count, std::move(command.tray));
    return CommandAnswer::success(nullptr);
}

CommandAnswer SetAppIcon::run(const App& app, SetAppIcon& command) {
    set_app_icon(app, std::move(command.icon));
    return CommandAnswer::success(nullptr);
}

}  // namespace desktop
