// The application icon's look and the unread badge on it. The choice is a synced setting: the
// same icon follows the user to every device.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/i18n.hpp"
#include "app/core/store.hpp"
#include "app/web/badge.hpp"
#include "app/web/callbacks.hpp"
#include "app/web/settings/sections.hpp"
#include "app/web/view.hpp"

namespace app::web::settings {

namespace {

std::string chosen_icon() { return store().settings.with([](const Settings& s) { return s.app_icon; }); }
bool badge_on() { return store().settings.with([](const Settings& s) { return s.badge; }); }

void change_settings(const std::function<void(Settings&)>& change) {
    Settings next = store().settings.get_untracked();
    change(next);
    save_settings(std::move(next));
}

std::size_t index_of(const std::string& name) {
    const auto& names = app_icon_names();
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// The chosen tile's place; a name no tile has (a newer build's) counts as the first, which is the
// one drawn for it.
std::size_t chosen_index() {
    const std::size_t at = index_of(chosen_icon());
    return at < app_icon_names().size() ? at : 0;
}

void choose(const std::string& name) {
    if (chosen_icon() == name) return;
    change_settings([&](Settings& s) { s.app_icon = name; });
}

// One tile of the picker: the variant's picture and its name; pressed, it becomes the choice.
// Only the chosen tile is in the Tab order; the arrow keys move between tiles, as in any radio group.
El icon_choice(const std::string& name) {
    El choice = dom::element("button", "icon-choice");
    dom::set_attribute(choice, "type", "button");
    dom::set_attribute(choice, "role", "radio");
    dom::set_attribute(choice, "data-icon", name);
    view::bind_attr(choice, "aria-checked", [name] { return std::optional<std::string>(chosen_icon() == name ? "true" : "false"); });
    view::bind_attr(choice, "tabindex", [name] { return std::optional<std::string>(chosen_index() == index_of(name) ? "0" : "-1"); });

    El picture = dom::element("img", "icon-choice-picture");
    dom::set_attribute(picture, "src", app_icon_url(name));
    dom::set_attribute(picture, "width", "48");
    dom::set_attribute(picture, "height", "48");
    dom::set_attribute(picture, "alt", "");
    dom::append_child(choice, picture);

    El label = dom::element("span", "icon-choice-label");
    view::bind_text(label, [key = "settings.icon." + name] { return i18n::t(key); });
    dom::append_child(choice, label);

    on(choice, "click", [name](JsRef) { choose(name); });
    return choice;
}

// Arrow keys step through the tiles in reading order, wrapping at the ends; Home and End go to the
// first and the last. The step chooses the tile and takes the focus there.
void arrow_keys(const El& grid, std::shared_ptr<std::vector<El>> tiles) {
    on(grid, "keydown", [tiles](JsRef event) {
        const El pressed(std::move(event));
        const std::string key = dom::string_property(pressed, "key");
        if (dom::bool_property(pressed, "altKey") || dom::bool_property(pressed, "ctrlKey") || dom::bool_property(pressed, "metaKey")) return;
        const auto& names = app_icon_names();
        const std::size_t count = names.size(), at = chosen_index();
        std::size_t next;
        if (key == "ArrowRight" || key == "ArrowDown") next = (at + 1) % count;
        else if (key == "ArrowLeft" || key == "ArrowUp") next = (at + count - 1) % count;
        else if (key == "Home") next = 0;
        else if (key == "End") next = count - 1;
        else return;
        // No scrolling of the page with the step.
        dom::set_bool_property(pressed, "returnValue", false);
        choose(names[next]);
        dom::focus((*tiles)[next]);
    });
}

El icon_picker() {
    // Not a <label>: a label around several buttons would hand every click on it to the first one.
    El row = dom::element("div", "setting-row setting-stack");
    dom::set_attribute(row, "data-setting", "settings.appearance.app_icon");
    El text = dom::element("span", "setting-text");
    dom::append_child(text, text_of("span", "setting-label", "settings.appearance.app_icon"));
    dom::append_child(row, text);

    El grid = dom::element("div", "icon-picker");
    dom::set_attribute(grid, "role", "radiogroup");
    view::bind_attr(grid, "aria-label", [] { return std::optional<std::string>(i18n::t("settings.appearance.app_icon")); });
    auto tiles = std::make_shared<std::vector<El>>();
    for (const std::string& name : app_icon_names()) {
        El tile = icon_choice(name);
        dom::append_child(grid, tile);
        tiles->push_back(std::move(tile));
    }
    arrow_keys(grid, tiles);
    dom::append_child(row, grid);
    return row;
}

}  // namespace

void app_icon_section(const El& body) {
    dom::append_child(body, icon_picker());
    dom::append_child(body, switch_row("settings.app_icon.badge", "settings.app_icon.badge_hint", badge_on, [](bool on) {
        change_settings([on](Settings& s) { s.badge = on; });
    }));
}

}  // namespace app::web::settings
