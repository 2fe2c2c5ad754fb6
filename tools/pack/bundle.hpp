// The front end's build: from the page sources, the client and the fonts to the files the shell
// serves, under content-tagged names and tied together by the page's integrity values.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace pack {

struct Sources {
    // app/page
    std::string index_template;  // index.html with {{name}} placeholders
    std::string loader;          // imports "./glue.js"; rewritten to the glue's tagged path
    std::string glue;
    std::string style;
    std::string logo;
    // the built client
    std::string wasm;
    // from the font packages
    std::string fredoka_latin, fredoka_latin_ext, jost_latin, jost_latin_ext;  // WOFF2
    std::string fredoka_license, jost_license;                                 // OFL texts
};

// Output key ("/index.html", "/fonts/jost-latin.woff2", ...) to the file's bytes.
using Bundle = std::map<std::string, std::string>;

// None, with the reason in `error`, when an input is not what it claims to be or the template does
// not fit; the output folder is then left alone.
std::optional<Bundle> make_bundle(Sources sources, std::string& error);

// Fills {{name}} placeholders. Fails on an unknown or unclosed placeholder and on a value that the
// template never uses (both mean the template and this tool have drifted apart).
std::optional<std::string> render_template(std::string_view text, const std::map<std::string, std::string>& values,
                                           std::string& error);

// One "<key> <integrity>" line per file, in key order: what the build step leaves as its stamp.
std::string manifest(const Bundle& bundle);

}  // namespace pack
