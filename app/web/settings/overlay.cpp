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

template <class F>
void change_settings(F&& f) {
    Settings next = store().settings.get_untracked();
    std::forward<F>(f)(next);
    save_settings(std::move(next));
}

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
    rx::create_effect([select, member] {
        dom::set_string_property(select, "value", store().settings.with([&](const Settings& s) { return s.*member; }));
    });
    on(select, "change", [select, member](JsRef) {
        const std::string value = dom::string_property(select, "value");
        change_settings([&](Settings& s) { s.*member = value; });
    });
    return select;
}

El see_through_control() {
    El range = dom::element("input", "setting-range");
    dom::set_attribute(range, "type", "range");
    dom::set_attribute(range, "min", "0");
    dom::set_attribute(range, "max", "80");
    rx::create_effect([range] {
        dom::set_string_property(range, "value",
                                 decimal(store().settings.with([](const Settings& s) { return s.overlay_see_through; })));
    });
    on(range, "change", [range](JsRef) {
        const std::optional<std::int64_t> value = parse_signed_decimal(dom::string_property(range, "value"));
        if (!value || *value < 0 || *value > 255) return;
        change_settings([&](Settings& s) { s.overlay_see_through = static_cast<int>(*value); });
    });
    return range;
}

// Four corners, each marked "call" and "msg" when it anchors that panel, each with a button per
// panel that moves the panel there (and forgets where it was dragged).
El corner_picker() {
    El picker = dom::element("div", "ov-corners");
    for (const std::string_view corner : {"tl", "tr", "bl", "br"}) {
        El cell = dom::element("div", "ov-corner");
        dom::set_attribute(cell, "data-corner", corner);
        const std::string code(corner);
        view::bind_class(cell, "call", [code] { return store().settings.with([&](const Settings& s) { return s.overlay_call_corner == code; }); });
        view::bind_class(cell, "msg", [code] { return store().settings.with([&](const Settings& s) { return s.overlay_msg_corner == code; }); });
        El call = text_of("button", "ov-corner-call", "settings.overlay.call_here");
        dom::set_attribute(call, "type", "button");
        on(call, "click", [code](JsRef) {
            change_settings([&](Settings& s) {
                s.overlay_call_corner = code;
                s.overlay_call_at.reset();
            });
        });
        El msg = text_of("button", "ov-corner-msg", "settings.overlay.msg_here");
        dom::set_attribute(msg, "type", "button");
        on(msg, "click", [code](JsRef) {
            change_settings([&](Settings& s) {
                s.overlay_msg_corner = code;
                s.overlay_msg_at.reset();
            });
        });
        dom::append_child(cell, call);
        dom::append_child(cell, msg);
        dom::append_child(picker, cell);
    }
    return picker;
}

}  // namespace

void overlay_section(const El& body) {
    view::show_when(body, El(), [] { return !overlay::overlay_available(); },
                    [] { return text_of("p", "setting-notice", "settings.overlay.unavailable"); });
    dom::append_child(body, switch_row("settings.overlay.enable", "",
                                       [] { return store().settings.with([](const Settings& s) { return s.overlay; }); },
                                       [](bool on) { change_settings([&](Settings& s) { s.overlay = on; }); }));
    dom::append_child(body, control_row("settings.overlay.call",
                                        choice_control(&Settings::overlay_call, {{"all", "settings.overlay.call_all"},
                                                                                 {"talking", "settings.overlay.call_talking"},
                                                                                 {"off", "settings.overlay.call_off"}})));
    dom::append_child(body, switch_row("settings.overlay.messages", "",
                                       [] { return store().settings.with([](const Settings& s) { return s.overlay_messages; }); },
                                       [](bool on) { change_settings([&](Settings& s) { s.overlay_messages = on; }); }));
    dom::append_child(body, control_row("settings.overlay.size",
                                        choice_control(&Settings::overlay_size, {{"s", "settings.overlay.size_s"},
                                                                                 {"m", "settings.overlay.size_m"},
                                                                                 {"l", "settings.overlay.size_l"}})));
    dom::append_child(body, control_row("settings.overlay.see_through", see_through_control()));
    dom::append_child(body, control_row("settings.overlay.corners", corner_picker()));
}

}  // namespace app::web::settings
