#include "shell/core/tray_model.hpp"

#include "shell/core/image.hpp"

namespace shell {
namespace {

// The length of the UTF-8 sequence that starts at `s[i]` and its code point, or 0 when the bytes
// there do not form one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string tray_display_text(std::string_view text, std::size_t max_chars) {
    std::string out;
    out.reserve(std::min(text.size(), max_chars * 4 + 3));
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t len = decode(text, i, cp);
        std::string_view piece = len ? text.substr(i, len) : std::string_view("\xEF\xBF\xBD");
        i += len ? len : 1;
        if (cp == U'\n' || cp == U'\t' || cp == U'\r') {
            piece = " ";
        } else if (len && (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))) {
            continue;
        }
        if (chars == max_chars) {
            out += "\xE2\x80\xA6";  // …
            break;
        }
        out += piece;
        ++chars;
    }
    return out;
}

std::string escape_mnemonics(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

std::vector<std::uint8_t> rgba_to_argb32_network(const Image& image) {
    if (!image_usable(image)) return {};
    const std::size_t pixels = image.rgba.size() / 4;
    std::vector<std::uint8_t> out(pixels * 4);
    for (std::size_t p = 0; p < pixels; ++p) {
        const std::uint8_t* in = &image.rgba[p * 4];
        std::uint8_t* o = &out[p * 4];
        o[0] = in[3];
        o[1] = in[0];
        o[2] = in[1];
        o[3] = in[2];
    }
    return out;
}

}  // namespace shell
