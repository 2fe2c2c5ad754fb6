/*
 * Builds the rows that the settings sections share: elements whose text follows the interface
 * language, an on/off switch, a labelled control and a group under one heading. Each row is marked
 * with data-setting equal to its label key, and its label text comes from text_of. The switch
 * never keeps a state of its own. An effect writes the tracked answer into it, and a change puts
 * back the last shown state before passing the wanted one on.
 */
#include <memory>

#include "app/core/i18n.hpp"
#include "app/core/reactive.hpp"
#include "app/web/callbacks.hpp"
#include "app/web/settings/sections.hpp"
#include "app/web/view.hpp"

namespace app::web::settings {

El text_of(std::string_view tag, std::string_view classes, std::string_view key) {
    El made = dom::element(tag, classes);
    // The text is bound to a closure, so it is translated again each time the interface language
    // changes.
    view::bind_text(made, [key] { return i18n::t(key); });
    return made;
}

El switch_row(std::string_view label_key, std::string_view hint_key, std::function<bool()> checked,
              std::function<void(bool)> flipped) {
    El row = dom::element("label", "setting-row");
    dom::set_attribute(row, "data-setting", label_key);
    El text = dom::element("span", "setting-text");
    dom::append_child(text, text_of("span", "setting-label", label_key));
    if (!hint_key.empty()) dom::append_child(text, text_of("span", "setting-hint", hint_key));
    dom::append_child(row, text);

    El input = dom::element("input", "switch");
    dom::set_attribute(input, "type", "checkbox");
    dom::set_attribute(input, "role", "switch");
    dom::append_child(row, input);

    // What the switch last showed by its owner's word; the browser flips it before anyone asks.
    auto shown = std::make_shared<bool>(false);
    // Records what was shown as well as showing it, so the change handler can restore it.
    rx::create_effect([input, shown, checked = std::move(checked)] {
        *shown = checked();
        dom::set_bool_property(input, "checked", *shown);
    });
    on(input, "change", [input, shown, flipped = std::move(flipped)](JsRef) {
        const bool wanted = dom::bool_property(input, "checked");
        // Puts back the last shown state before asking, so the box moves only when checked
        // changes. For example, a switch showing off is clicked, wanted is true, the box returns
        // to false, and it turns on only if flipped(true) leads checked to answer true.
        dom::set_bool_property(input, "checked", *shown);
        flipped(wanted);
    });
    return row;
}

// The control sits inside the label element, so a click on the label's words reaches the control.
El control_row(std::string_view label_key, const El& control) {
    El row = dom::element("label", "setting-row");
    dom::set_attribute(row, "data-setting", label_key);
    El text = dom::element("span", "setting-text");
    dom::append_child(text, text_of("span", "setting-label", label_key));
    dom::append_child(row, text);
    dom::append_child(row, control);
    return row;
}

// A div, not a label. The heading gets heading_id as its id, and aria-labelledby points at that
// id, so heading_id must be unique in the page.
El group_row(std::string_view classes, std::string_view label_key, std::string_view heading_id) {
    El row = dom::element("div", classes);
    dom::set_attribute(row, "data-setting", label_key);
    dom::set_attribute(row, "role", "group");
    dom::set_attribute(row, "aria-labelledby", heading_id);
    El text = dom::element("span", "setting-text");
    El heading = text_of("span", "setting-label", label_key);
    dom::set_attribute(heading, "id", heading_id);
    dom::append_child(text, heading);
    dom::append_child(row, text);
    return row;
}

}  // namespace app::web::settings
