/*
 * Builds the settings screen by walking a fixed table of sections in display order. Only the
 * sections whose test passes for the current environment are kept, and each one gets a titled
 * frame whose body its own builder fills. The environment is read once per call, so the set of
 * sections stays as it is until the screen is built again.
 */
#include "app/web/settings/settings_view.hpp"

#include "app/web/settings/sections.hpp"

namespace app::web {

namespace {

// Every test takes the environment, even one that ignores it, so all table entries share one
// signature.
bool everywhere(const Environment&) { return true; }
bool desktop_only(const Environment& env) { return env.desktop_only(); }
// The mobile host draws no icon of the page's: the icon choice shows in the shell and in browsers.
bool outside_mobile_host(const Environment& env) { return !env.android; }

// In the order they show.
constexpr settings::Section sections[] = {
    {"system", "settings.system.title", desktop_only, settings::system_section},
    {"appearance", "settings.appearance.title", desktop_only, settings::appearance_section},
    {"app_icon", "settings.app_icon.title", outside_mobile_host, settings::app_icon_section},
    {"keybinds", "settings.keybinds.title", desktop_only, settings::keybinds_section},
    {"overlay", "settings.overlay.title", desktop_only, settings::overlay_section},
    {"notifications", "settings.notif.title", everywhere, settings::notification_section},
    {"language", "settings.language.title", everywhere, settings::language_section},
};

}  // namespace

El settings_view() {
    const Environment& env = environment();
    El screen = dom::element("div", "settings");
    dom::set_attribute(screen, "data-screen", "settings");
    dom::append_child(screen, settings::text_of("h1", "settings-title", "settings.title"));
    for (const settings::Section& section : sections) {
        // A section whose test fails leaves no frame at all, not an empty one.
        if (!section.applies(env)) continue;
        El frame = dom::element("section", "settings-section");
        // The data-section attribute carries the table's name, so each frame can be told apart
        // without reading its translated heading.
        dom::set_attribute(frame, "data-section", section.name);
        dom::append_child(frame, settings::text_of("h2", "settings-heading", section.title_key));
        El body = dom::element("div", "settings-body");
        // The builder fills the body before it is attached, so the section's rows are in place
        // when the frame joins the screen.
        section.build(body);
        dom::append_child(frame, body);
        dom::append_child(screen, frame);
    }
    return screen;
}

}  // namespace app::web
