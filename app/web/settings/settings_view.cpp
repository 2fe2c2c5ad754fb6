#include "app/web/settings/settings_view.hpp"

#include "app/web/settings/sections.hpp"

namespace app::web {

namespace {

bool everywhere(const Environment&) { return true; }
bool desktop_only(const Environment& env) { return env.desktop_only(); }

// In the order they show.
constexpr settings::Section sections[] = {
    {"system", "settings.system.title", desktop_only, settings::system_section},
    {"appearance", "settings.appearance.title", desktop_only, settings::appearance_section},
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
        if (!section.applies(env)) continue;
        El frame = dom::element("section", "settings-section");
        dom::set_attribute(frame, "data-section", section.name);
        dom::append_child(frame, settings::text_of("h2", "settings-heading", section.title_key));
        El body = dom::element("div", "settings-body");
        section.build(body);
        dom::append_child(frame, body);
        dom::append_child(screen, frame);
    }
    return screen;
}

}  // namespace app::web
