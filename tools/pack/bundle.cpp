/*
 * Checks the page sources, the client and the fonts, names the page assets by their content, and
 * renders the page template with those names and their integrity values into a map from served
 * path to bytes. make_bundle drives it all: it strips carriage returns from the text inputs,
 * checks signatures and licences, rewrites the loader's glue import, derives the tags (the
 * loader's only after that rewrite), renders and checks the page, then moves every input into the
 * map. Any failing step stops with a reason in `error` and no bundle, and manifest lists a
 * finished bundle as key and integrity value.
 */
#include "bundle.hpp"

#include <set>
#include <string_view>
#include <utility>

#include "digest.hpp"

namespace pack {

namespace {

// Script and policy hashes are taken over the bytes exactly as served; line ends that depend on
// the machine a source was checked out on must not change them.
std::string without_carriage_returns(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A new string is built rather than erasing in place: a CR before an LF is dropped and a
        // lone CR becomes an LF, so "a\r\nb\rc" turns into "a\nb\nc".
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Leaves `error` alone on success, so in a chain of checks joined by || the message is the one
// from the first check that fails.
bool check_magic(std::string_view what, std::string_view bytes, std::string_view magic, std::string& error) {
    if (starts_with(bytes, magic)) return true;
    error = std::string(what) + " does not start with the signature of its format";
    return false;
}

bool check_license(std::string_view what, std::string_view text, std::string& error) {
    // The licence must travel with the fonts: an ownership notice, then the OFL itself.
    if (starts_with(text, "Copyright") && text.find("SIL OPEN FONT LICENSE Version 1.1") != std::string_view::npos)
        return true;
    error = std::string(what) + " is not a copyright notice followed by the SIL Open Font License 1.1";
    return false;
}

// The loader names its glue module relatively; the glue is published under its own tagged folder.
std::optional<std::string> point_loader_at_glue(std::string loader, std::string_view glue_path, std::string& error) {
    // The quotes are part of the pattern, so only that exact string literal matches, not a longer
    // name that ends in glue.js.
    static constexpr std::string_view specifier = "\"./glue.js\"";
    const std::size_t at = loader.find(specifier);
    // The second search starts one past the first match to catch a duplicate; with two imports
    // only one would be rewritten, and the other would name a path that is not a bundle key.
    if (at == std::string::npos || loader.find(specifier, at + 1) != std::string::npos) {
        error = "the loader must name \"./glue.js\" exactly once";
        return std::nullopt;
    }
    std::string quoted;  // built in steps: GCC 12 warns falsely on "literal" + std::string&&
    quoted += '"';
    quoted += glue_path;
    quoted += '"';
    // The specifier and its quotes are replaced by the given path in quotes, for example
    // "./snippets/brivel-app-<tag>/glue.js", and the rest of the loader stays byte for byte the
    // same.
    loader.replace(at, specifier.size(), quoted);
    return loader;
}

// The page's policy hashes the inline module script from the line break after its opening tag to
// the one before its closing tag; both must be there for the hash the shell computes to match.
bool check_inline_script(std::string_view page, std::string& error) {
    static constexpr std::string_view open = "<script type=\"module\">";
    static constexpr std::string_view close = "</script>";
    const std::size_t start = page.find(open);
    // When the opening tag is missing, `end` is set to npos as well, so one test below covers both
    // cases; the closing tag is looked for only after the opening one.
    const std::size_t end = start == std::string_view::npos ? start : page.find(close, start);
    if (start == std::string_view::npos || end == std::string_view::npos) {
        error = "index.html has no inline module script";
        return false;
    }
    // The body runs from just after the opening tag up to the closing tag, both excluded.
    const std::string_view body = page.substr(start + open.size(), end - start - open.size());
    // The size test stops a body of a single "\n" from passing, since its front and back would be
    // the same character.
    if (body.size() < 2 || body.front() != '\n' || body.back() != '\n') {
        error = "the inline script of index.html must begin and end with a line break";
        return false;
    }
    // The search resumes at the first closing tag, so a second module script anywhere after the
    // first is rejected.
    if (page.find(open, end) != std::string_view::npos) {
        error = "index.html must have exactly one inline module script";
        return false;
    }
    return true;
}

}  // namespace

// Text between placeholders is copied as it stands and each {{name}} is replaced by its value; a
// name may appear more than once. For example "a{{x}}b" with x = "1" gives "a1b". A "}}" outside
// any placeholder is copied unchanged.
std::optional<std::string> render_template(std::string_view text, const std::map<std::string, std::string>& values,
                                           std::string& error) {
    std::string out;
    std::set<std::string> used;
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = text.find("{{", pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find("}}", open + 2);
        if (close == std::string_view::npos) {
            error = "unclosed placeholder in the page template";
            return std::nullopt;
        }
        // The name is taken verbatim with no trimming, so "{{ x }}" looks up " x " and fails as
        // unknown.
        const std::string name(text.substr(open + 2, close - open - 2));
        const auto value = values.find(name);
        if (value == values.end()) {
            error = "unknown placeholder {{" + name + "}} in the page template";
            return std::nullopt;
        }
        out.append(text.substr(pos, open - pos));
        out += value->second;
        used.insert(name);
        pos = close + 2;
    }
    // The tail after the last placeholder, or the whole text when there is none.
    out.append(text.substr(pos));
    // Only checked after the whole text has been read, so an unknown or unclosed placeholder is
    // reported before an unused value.
    for (const auto& [name, value] : values) {
        if (!used.contains(name)) {
            error = "the page template does not use {{" + name + "}}";
            return std::nullopt;
        }
    }
    return out;
}

std::optional<Bundle> make_bundle(Sources s, std::string& error) {
    // Only the text inputs are normalized; the client and the fonts are binary, and a CR byte in
    // them must stay.
    for (std::string* text : {&s.index_template, &s.loader, &s.glue, &s.style, &s.logo, &s.fredoka_license,
                              &s.jost_license}) {
        *text = without_carriage_returns(std::move(*text));
    }
    // The client's signature has an explicit length of 8: built from the literal alone, the view
    // would stop at its first NUL and be empty, and every input would match.
    if (!check_magic("the client", s.wasm, std::string_view("\0asm\1\0\0\0", 8), error) ||
        !check_magic("fredoka-600-latin.woff2", s.fredoka_latin, "wOF2", error) ||
        !check_magic("fredoka-600-latin-ext.woff2", s.fredoka_latin_ext, "wOF2", error) ||
        !check_magic("jost-latin.woff2", s.jost_latin, "wOF2", error) ||
        !check_magic("jost-latin-ext.woff2", s.jost_latin_ext, "wOF2", error) ||
        !check_license("the Fredoka licence", s.fredoka_license, error) ||
        !check_license("the Jost licence", s.jost_license, error)) {
        return std::nullopt;
    }

    // The glue path is rooted at the bundle; the loader gets it with a leading dot because it sits
    // at the root itself, while the template gets it as it is.
    const std::string glue_path = "/snippets/brivel-app-" + content_tag(s.glue) + "/glue.js";
    auto loader = point_loader_at_glue(std::move(s.loader), "." + glue_path, error);
    if (!loader) return std::nullopt;

    // The loader's tag is taken after the rewrite, so it changes whenever the glue does.
    const std::string loader_path = "/brivel-app-" + content_tag(*loader) + ".js";
    // Each tag is the first 16 hex digits of the SHA-256 of the bytes, so a changed file gets a
    // new name.
    const std::string wasm_path = "/brivel-app-" + content_tag(s.wasm) + "_bg.wasm";
    const std::string style_path = "/style-" + content_tag(s.style) + ".css";
    const std::string logo_path = "/logo-" + content_tag(s.logo) + ".svg";

    // Every value here must be used by the template, so adding an asset means adding its
    // placeholder as well.
    const auto page = render_template(s.index_template,
                                      {
                                          {"style", style_path},
                                          {"style_integrity", integrity_value(s.style)},
                                          {"logo", logo_path},
                                          {"logo_integrity", integrity_value(s.logo)},
                                          {"loader", loader_path},
                                          {"loader_integrity", integrity_value(*loader)},
                                          {"glue", glue_path},
                                          {"glue_integrity", integrity_value(s.glue)},
                                          {"wasm", wasm_path},
                                          {"wasm_integrity", integrity_value(s.wasm)},
                                      },
                                      error);
    // The script check runs on the rendered page, because placeholders inside the script would
    // change the body being hashed.
    if (!page || !check_inline_script(*page, error)) return std::nullopt;

    Bundle bundle;
    // The page keeps a fixed name, since it is the entry point that links to the tagged names.
    bundle["/index.html"] = *page;
    bundle[loader_path] = std::move(*loader);
    bundle[glue_path] = std::move(s.glue);
    bundle[wasm_path] = std::move(s.wasm);
    bundle[style_path] = std::move(s.style);
    // Copied, not moved, and before the move below: the logo is served under a fixed name as well
    // as under its tagged one.
    bundle["/logo.svg"] = s.logo;
    bundle[logo_path] = std::move(s.logo);
    bundle["/fonts/fredoka-600-latin.woff2"] = std::move(s.fredoka_latin);
    bundle["/fonts/fredoka-600-latin-ext.woff2"] = std::move(s.fredoka_latin_ext);
    bundle["/fonts/jost-latin.woff2"] = std::move(s.jost_latin);
    bundle["/fonts/jost-latin-ext.woff2"] = std::move(s.jost_latin_ext);
    bundle["/fonts/Fredoka-OFL.txt"] = std::move(s.fredoka_license);
    bundle["/fonts/Jost-OFL.txt"] = std::move(s.jost_license);
    return bundle;
}

std::string manifest(const Bundle& bundle) {
    std::string out;
    // Keys come out in map order, so the same bundle always gives the same text.
    for (const auto& [key, bytes] : bundle) out += key + " " + integrity_value(bytes) + "\n";
    return out;
}

}  // namespace pack
