/*
 * Builds inline SVG markup from constant shape strings and puts it into fresh span elements with
 * set_markup. Named icons share one 24 by 24 outline frame built by svg; the two slashed names
 * reuse the plain shapes plus one diagonal, and the window glyphs use their own 10 by 10 frame.
 */
#include "app/web/icons.hpp"

#include <string>

namespace app::web {

namespace {

struct Icon {
    std::string_view name;
    std::string_view body;  // the shapes inside a 24 × 24 view box
};

// Outlines in the text colour; the slashed variants add one diagonal.
constexpr std::string_view slash = "<path d=\"M3 3l18 18\"/>";
constexpr std::string_view mic = "<rect x=\"9\" y=\"3\" width=\"6\" height=\"11\" rx=\"3\"/><path d=\"M5 11a7 7 0 0 0 14 0M12 18v3M8 21h8\"/>";
constexpr std::string_view headphones =
    "<path d=\"M4 15v-3a8 8 0 0 1 16 0v3\"/><rect x=\"3\" y=\"14\" width=\"4\" height=\"7\" rx=\"1.5\"/>"
    "<rect x=\"17\" y=\"14\" width=\"4\" height=\"7\" rx=\"1.5\"/>";

// Searched by a linear scan of names; the slashed variants are not in this table but built before
// the scan.
constexpr Icon icons[] = {
    {"lock", "<rect x=\"5\" y=\"11\" width=\"14\" height=\"10\" rx=\"2\"/><path d=\"M8 11V7a4 4 0 0 1 8 0v4\"/>"},
    {"mic", mic},
    {"headphones", headphones},
    {"hangup",
     "<path d=\"M3 15.5c5-5 13-5 18 0l-2.5 2.5-3.5-1.5v-2.5c-2-.7-4-.7-6 0v2.5L5.5 18z\" fill=\"currentColor\"/>"},
    {"download", "<path d=\"M12 3v12M7 10l5 5 5-5M5 21h14\"/>"},
};

// `body` and `extra` are spliced in verbatim between the opening and closing tags, so they must
// already be well-formed SVG markup.
std::string svg(std::string_view body, std::string_view extra = {}) {
    std::string out =
        "<svg viewBox=\"0 0 24 24\" width=\"1em\" height=\"1em\" fill=\"none\" stroke=\"currentColor\" "
        "stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\" aria-hidden=\"true\">";
    out += body;
    out += extra;
    out += "</svg>";
    return out;
}

}  // namespace

El svg_icon(std::string_view name) {
    El span = dom::element("span", "icon");
    std::string markup;
    // "mic-off" and "headphones-off" match no table entry, so the loop below leaves their markup
    // as set here.
    if (name == "mic-off") markup = svg(mic, slash);
    else if (name == "headphones-off") markup = svg(headphones, slash);
    for (const Icon& icon : icons) {
        if (icon.name == name) markup = svg(icon.body);
    }
    // An unknown name leaves markup empty and skips set_markup, giving the empty span the header
    // describes.
    if (!markup.empty()) dom::set_markup(span, markup);
    return span;
}

El window_glyph(WindowGlyph glyph) {
    std::string_view body;
    switch (glyph) {
        case WindowGlyph::minimise: body = "<path d=\"M0 5.5h10\"/>"; break;
        case WindowGlyph::maximise: body = "<rect x=\"0.5\" y=\"0.5\" width=\"9\" height=\"9\"/>"; break;
        case WindowGlyph::close: body = "<path d=\"M0 0l10 10M10 0L0 10\"/>"; break;
    }
    std::string markup =
        "<svg viewBox=\"0 0 10 10\" width=\"10\" height=\"10\" fill=\"none\" stroke=\"currentColor\" "
        "stroke-width=\"1\" aria-hidden=\"true\">";
    markup += body;
    markup += "</svg>";
    El span = dom::element("span", "glyph");
    dom::set_markup(span, markup);
    return span;
}

}  // namespace app::web
