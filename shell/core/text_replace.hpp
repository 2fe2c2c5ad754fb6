// Replacing every occurrence of a text inside another, as templates and placeholders need.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// Replaces each occurrence of `what` (not empty) in `text` with `with`, left to right; what was put in
// is never searched again.
inline void replace_all(std::string& text, std::string_view what, std::string_view with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace shell
