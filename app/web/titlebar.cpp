/*
 * Builds the main window's title bar. It has a drag-region name made of the brand logo and word,
 * then minimise, maximise and close buttons whose clicks hand an action string to
 * glue::window_action. Tooltips and labels are bound through view bindings to i18n::t, so they are
 * set again when what they read changes. An update button is inserted in front of the minimise
 * button only while the store holds an update offer, and clicking it starts offer_update_install.
 */
#include "app/web/titlebar.hpp"

#include <string>

#include "app/core/i18n.hpp"
#include "app/core/store.hpp"
#include "app/web/callbacks.hpp"
#include "app/web/desktop.hpp"
#include "app/web/glue.hpp"
#include "app/web/icons.hpp"
#include "app/web/view.hpp"

namespace app::web {

namespace {

// Set with an empty value on both the bar and its name: only the attribute's presence is used.
constexpr std::string_view drag_region = "data-brivel-drag-region";

// The brand mark of logo.svg, small.
constexpr std::string_view logo_markup =
    "<svg viewBox=\"222.5 359.5 256 256\" width=\"16\" height=\"16\" aria-hidden=\"true\"><defs>"
    "<linearGradient id=\"titlebar-brand\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\" gradientUnits=\"userSpaceOnUse\" "
    "gradientTransform=\"matrix(43.942506 150.684736 -150.684736 43.942506 244.909138 445.353444)\">"
    "<stop offset=\"0\" stop-color=\"#9e00ad\"/><stop offset=\"1\" stop-color=\"#30d5c8\"/></linearGradient></defs>"
    "<path transform=\"matrix(1 0 -0.1584 1 90.813 0)\" fill=\"url(#titlebar-brand)\" "
    "d=\"M271 398A32 32 0 0 1 335 398V521A24 24 0 0 0 359 545H398A32 32 0 0 1 398 609H311A40 40 0 0 1 271 569Z\"/>"
    "</svg>";

// Title and aria-label are bound to the same key, so the tooltip and the accessible name always
// show the same translation.
void localised_title(const El& element, std::string_view key) {
    view::bind_attr(element, "title", [key] { return std::optional<std::string>(i18n::t(key)); });
    view::bind_attr(element, "aria-label", [key] { return std::optional<std::string>(i18n::t(key)); });
}

// The action ("min", "max" or "close" from titlebar) goes to the shell unchanged on each click.
El window_button(std::string_view classes, WindowGlyph glyph, std::string_view title_key, std::string_view action) {
    El button = dom::element("button", classes);
    dom::set_attribute(button, "type", "button");
    localised_title(button, title_key);
    dom::append_child(button, window_glyph(glyph));
    on(button, "click", [action](JsRef) { glue::window_action(action); });
    return button;
}

El update_button() {
    El button = dom::element("button", "titlebar-update");
    dom::set_attribute(button, "type", "button");
    view::bind_attr(button, "title", [] {
        const std::optional<UpdateOffer> offer = store().update_offer.get();
        // With no offer the version placeholder becomes an empty string, so the tooltip still
        // renders.
        return std::optional<std::string>(i18n::t("shell.update_tip", {{"version", offer ? offer->version : ""}}));
    });
    dom::append_child(button, svg_icon("download"));
    El label = dom::element("span");
    view::bind_text(label, [] { return i18n::t("shell.update"); });
    dom::append_child(button, label);
    on(button, "click", [](JsRef) { offer_update_install(); });
    return button;
}

}  // namespace

El titlebar() {
    El bar = dom::element("div", "titlebar");
    dom::set_attribute(bar, drag_region, "");

    El name = dom::element("div", "titlebar-name");
    dom::set_attribute(name, drag_region, "");
    El logo = dom::element("span", "titlebar-logo");
    dom::set_markup(logo, logo_markup);
    El word = dom::element("span", "titlebar-word");
    dom::set_text(word, "Brivel");
    dom::append_child(name, logo);
    dom::append_child(name, word);
    dom::append_child(bar, name);

    // Kept in a variable because it is the anchor the update button is inserted before.
    El minimise = window_button("titlebar-btn", WindowGlyph::minimise, "shell.minimise", "min");
    dom::append_child(bar, minimise);
    dom::append_child(bar, window_button("titlebar-btn", WindowGlyph::maximise, "shell.maximise", "max"));
    dom::append_child(bar, window_button("titlebar-btn close", WindowGlyph::close, "shell.close", "close"));

    // show_when builds a new update button each time an offer appears and removes it once
    // update_offer is cleared, for example after a failed install.
    view::show_when(bar, minimise, [] { return store().update_offer.get().has_value(); }, update_button);
    return bar;
}

}  // namespace app::web
