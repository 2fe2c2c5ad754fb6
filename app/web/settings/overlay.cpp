// The overlay over games: whether it shows, what its panels show, where they sit and how they look.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/i18n.hpp"
#include "app/core/reactive.hpp"
#include "app/core/store.hpp"
#include "app/core/text.hpp"
#include "app/web/callbacks.hpp"
#include "app/web/overlay.hpp"
#include "app/web/settings/sections.hpp"
#include "app/web/view.hpp"

namespace app::web::settings {

namespace {

// Copies the settings without tracking, lets f edit the copy, and hands the whole copy to
// save_settings. Every control in this section writes through here, so one edit saves all members
// together.
template <class F>
void change_settings(F&& f) {
    Settings next = store().settings.get_untracked();
    std::forward<F>(f)(next);
    save_settings(std::move(next));
}

// value is what the option carries and what is stored in the settings; key is the translation key
// of its text.
struct Choice {
    std::string_view value;
    std::string_view key;
};

// A <select> over one text member of the settings.
El choice_control(std::string Settings::* member, std::initializer_list<Choice> choices) {
    El select = dom::element("select", "setting-select");
    for (const Choice& c : choices) {
        El option = dom::element("option");
        dom::set_attribute(option, "value", c.value);
        view::bind_text(option, [key = c.key] { return i18n::t(key); });
        dom::append_child(select, option);
    }
    // Selects the option whose value equals the stored text, and runs again on each settings
    // change.
    rx::create_effect([select, member] {
        dom::set_string_property(select, "value", store().settings.with([&](const Settings& s) { return s.*member; }));
    });
    on(select, "change", [select, member](JsRef) {
        // The stored text is the chosen option's value, such as "talking" or "m", never its
        // translated words.
        const std::string value = dom::string_property(select, "value");
        change_settings([&](Settings& s) { s.*member = value; });
    });
    return select;
}

// A slider whose positions run from 0 to 80, showing the stored see-through value as decimal text.
El see_through_control() {
    El range = dom::element("input", "setting-range");
    dom::set_attribute(range, "type", "range");
    dom::set_attribute(range, "min", "0");
    dom::set_attribute(range, "max", "80");
    rx::create_effect([range] {
        dom::set_string_property(range, "value",
                                 decimal(store().settings.with([](const Settings& s) { return s.overlay_see_through; })));
    });
    // "change" fires when the slider is let go, so one drag saves once rather than once per step.
    on(range, "change", [range](JsRef) {
        const std::optional<std::int64_t> value = parse_signed_decimal(dom::string_property(range, "value"));
        // Text that is not a number, or a number below 0 or above 255, is dropped without saving.
        if (!value || *value < 0 || *value > 255) return;
        change_settings([&](Settings& s) { s.overlay_see_through = static_cast<int>(*value); });
    });
    return range;
}

// One panel's choice in a corner: a radio of that panel's group (all its corners share a name, so
// the arrow keys move the panel from corner to corner), drawn as a small button.
El corner_choice(std::string_view classes, std::string_view group, const std::string& code, std::string_view text_key,
                 std::string Settings::* corner, std::optional<Point> Settings::* dragged_to) {
    El choice = dom::element("label", classes);
    El radio = dom::element("input", "ov-corner-radio");
    dom::set_attribute(radio, "type", "radio");
    dom::set_attribute(radio, "name", group);
    dom::set_attribute(radio, "value", code);
    // Checked exactly when the panel's stored corner is this cell's code, so one radio per group
    // stays checked as settings change.
    rx::create_effect([radio, code, corner] {
        dom::set_bool_property(radio, "checked", store().settings.with([&](const Settings& s) { return s.*corner == code; }));
    });
    // Moving the panel to a corner forgets where it was dragged.
    on(radio, "change", [radio, code, corner, dragged_to](JsRef) {
        // Only the radio that becomes checked writes, so the one that loses its check saves
        // nothing.
        if (!dom::bool_property(radio, "checked")) return;
        change_settings([&](Settings& s) {
            // The corner and the cleared drag position go into one save.
            s.*corner = code;
            (s.*dragged_to).reset();
        });
    });
    dom::append_child(choice, radio);
    dom::append_child(choice, text_of("span", "ov-corner-text", text_key));
    return choice;
}

// Four corners, each a group named after its corner and marked "call" and "msg" when it anchors
// that panel, each with a choice per panel that moves the panel there.
El corner_picker() {
    // Each corner code builds its cell's aria-label key and is compared with both panels' stored
    // corners.
    El picker = dom::element("div", "ov-corners");
    for (const std::string_view corner : {"tl", "tr", "bl", "br"}) {
        El cell = dom::element("div", "ov-corner");
        dom::set_attribute(cell, "data-corner", corner);
        dom::set_attribute(cell, "role", "group");
        const std::string code(corner);
        view::bind_attr(cell, "aria-label", [code] { return std::optional<std::string>(i18n::t("settings.overlay.corner." + code)); });
        // The call and msg classes can both sit on one cell when both panels share its corner.
        view::bind_class(cell, "call", [code] { return store().settings.with([&](const Settings& s) { return s.overlay_call_corner == code; }); });
        view::bind_class(cell, "msg", [code] { return store().settings.with([&](const Settings& s) { return s.overlay_msg_corner == code; }); });
        // All four call choices share the name ov-call-corner, and all msg choices share
        // ov-msg-corner, so each panel has one corner at a time.
        dom::append_child(cell, corner_choice("ov-corner-call", "ov-call-corner", code, "settings.overlay.call_here",
                                              &Settings::overlay_call_corner, &Settings::overlay_call_at));
        dom::append_child(cell, corner_choice("ov-corner-msg", "ov-msg-corner", code, "settings.overlay.msg_here",
                                              &Settings::overlay_msg_corner, &Settings::overlay_msg_at));
        dom::append_child(picker, cell);
    }
    return picker;
}

// The eight choices, a group: a label around them would hand a click on its words to the first.
El corner_row() {
    // group_row, not control_row, keeps the heading from forwarding its clicks to the first radio.
    El row = group_row("setting-row setting-stack", "settings.overlay.corners", "ov-corners-heading");
    dom::append_child(row, corner_picker());
    return row;
}

}  // namespace

// The notice appears while overlay_available answers false; the controls below are built either
// way.
void overlay_section(const El& body) {
    view::show_when(body, El(), [] { return !overlay::overlay_available(); },
                    [] { return text_of("p", "setting-notice", "settings.overlay.unavailable"); });
    // An empty hint key gives this switch no hint line.
    dom::append_child(body, switch_row("settings.overlay.enable", "",
                                       [] { return store().settings.with([](const Settings& s) { return s.overlay; }); },
                                       [](bool on) { change_settings([&](Settings& s) { s.overlay = on; }); }));
    // The stored call value is one of "all", "talking" or "off", as offered here.
    dom::append_child(body, control_row("settings.overlay.call",
                                        choice_control(&Settings::overlay_call, {{"all", "settings.overlay.call_all"},
                                                                                 {"talking", "settings.overlay.call_talking"},
                                                                                 {"off", "settings.overlay.call_off"}})));
    dom::append_child(body, switch_row("settings.overlay.messages", "",
                                       [] { return store().settings.with([](const Settings& s) { return s.overlay_messages; }); },
                                       [](bool on) { change_settings([&](Settings& s) { s.overlay_messages = on; }); }));
    // The stored size is "s", "m" or "l".
    dom::append_child(body, control_row("settings.overlay.size",
                                        choice_control(&Settings::overlay_size, {{"s", "settings.overlay.size_s"},
                                                                                 {"m", "settings.overlay.size_m"},
                                                                                 {"l", "settings.overlay.size_l"}})));
    dom::append_child(body, control_row("settings.overlay.see_through", see_through_control()));
    // The corner picker comes last, after the panels it places.
    dom::append_child(body, corner_row());
}

}  // namespace app::web::settings
