#include "desktop/tray.hpp"

#include "desktop/command_table.hpp"
#include "desktop/commands.hpp"
#include "desktop/window_events.hpp"
#include "shell/core/text_replace.hpp"

namespace desktop {

std::string tray_unread_text(const TrayTextRecord& text) {
    if (text.count == 0) return "Brivel";
    if (text.count == 1) return text.one;
    std::string result = text.other;
    const std::string digits = std::to_string(text.count);
    shell::replace_all(result, "{{ count }}", digits);
    shell::replace_all(result, "{{count}}", digits);
    return result;
}

shell::TrayHandle find_app_tray(const shell::AppHandle& app) { return shell::find_tray(app, tray_id); }

void set_tray_labels(const shell::AppHandle& app, std::string open, std::string quit, std::string one,
                     std::string other) {
    auto* state = app.try_managed_state<TrayText>();
    if (!state) return;
    auto text = state->record.lock();
    if (text.poisoned()) return;
    shell::set_menu_item_text(text->open_item, std::move(open));
    shell::set_menu_item_text(text->quit_item, std::move(quit));
    text->one = std::move(one);
    text->other = std::move(other);
    if (auto tray = find_app_tray(app)) shell::set_tray_tooltip(tray, tray_unread_text(*text));
}

CommandAnswer SetTrayLabels::run(const App& app, SetTrayLabels& command) {
    set_tray_labels(app, std::move(command.open), std::move(command.quit), std::move(command.one),
                    std::move(command.other));
    return CommandAnswer::success(nullptr);
}

void on_tray_menu_event(const shell::AppHandle& app, const shell::TrayMenuEvent& event) {
    if (event.id == "open")
        show_main_window(app);
    else if (event.id == "quit")
        app.exit(0);
}

void on_tray_icon_event(const shell::AppHandle& app, const shell::TrayIconEvent& event) {
    using E = shell::TrayIconEvent;
    if (event.kind == E::Kind::click && event.button == E::Button::left && event.state == E::ButtonState::up)
        show_main_window(app);
}

}  // namespace desktop
