/*
 * Text helpers for the views: trimming, 64-bit integers to and from decimal, upper-casing one code
 * point by language, UTF-8 decoding and encoding, name initials, and key presses turned into
 * accelerators and readable labels. initials ties several of them together: it walks the name with
 * decode_utf8, finds word breaks with is_space and writes each word's first code point through
 * upper_code_point and encode_utf8. No function keeps state between calls.
 */
#include "app/core/text.hpp"

#include "app/core/i18n.hpp"

namespace app {

std::string_view trim_spaces(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(space);
    // Empty or all-space input gives an empty view; otherwise the result points into `text` and
    // lives only as long as its storage.
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

std::string decimal(std::int64_t value) {
    char buffer[24];
    int n = 0;
    // Negating in unsigned arithmetic keeps the lowest value in range, even though its magnitude
    // does not fit a signed 64-bit number.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // Digits come out lowest first and are copied back reversed: -120 leaves "021" in the buffer
    // and gives "-120". The do-loop makes zero come out as "0".
    do {
        buffer[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::string out;
    if (value < 0) out += '-';
    while (n > 0) out += buffer[--n];
    return out;
}

std::optional<std::int64_t> parse_signed_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = INT64_MIN;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Rejects before the step could pass the lowest value. Division truncates toward zero, so
        // for the last digit of 9223372036854775808 (value -922337203685477580, digit 8) the bound
        // equals value and the step lands exactly on the lowest value; digit 9 gives a bound of
        // -922337203685477579 and fails.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // Without a minus sign the lowest value has no positive counterpart, so
        // "9223372036854775808" fails while "-9223372036854775808" passes.
        if (value == lowest) return std::nullopt;
        value = -value;
    }
    return value;
}

std::uint32_t upper_code_point(std::uint32_t cp, i18n::Lang lang) {
    // Checked before the ASCII range, so for Turkish "i" does not take the plain shift to "I".
    if (lang == i18n::Lang::tr && cp == 'i') return 0x130;
    if (cp >= 'a' && cp <= 'z') return cp - 0x20;
    if (cp < 0x80) return cp;
    if (cp == 0xB5) return 0x39C;
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
    if (cp == 0xFF) return 0x178;
    if (cp == 0x131) return 'I';
    if (cp == 0x17F) return 'S';
    // Latin Extended-A pairs its letters upper then lower, with the parity flipping at U+0138 and
    // back at U+0149.
    if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) return (cp & 1) ? cp - 1 : cp;
    // Here the capital has the odd code point: 0x13A gives 0x139, while 0x139 stays as it is.
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) return (cp & 1) ? cp : cp - 1;
    if (cp == 0x3C2) return 0x3A3;  // final sigma
    if (cp >= 0x3B1 && cp <= 0x3CB) return cp - 0x20;
    if (cp == 0x3AC) return 0x386;
    if (cp >= 0x3AD && cp <= 0x3AF) return cp - 0x25;
    if (cp == 0x3CC) return 0x38C;
    if (cp == 0x3CD || cp == 0x3CE) return cp - 0x3F;
    if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
    if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
    return cp;
}

namespace {

// The code point at `pos` and its length in bytes; a broken sequence reads as one byte of U+FFFD.
std::uint32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& length) {
    // Callers keep pos below text.size(); continuation bytes are read only after pos + n has been
    // checked against the end.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char b0 = byte(0);
    std::size_t n = 1;
    std::uint32_t cp = b0;
    // The lead byte sets the sequence length and keeps its payload bits; 0x80 to 0xC1 cannot start
    // a sequence and set n to 0.
    if (b0 >= 0xF0 && b0 <= 0xF4) n = 4, cp = b0 & 0x07;
    else if (b0 >= 0xE0) n = 3, cp = b0 & 0x0F;
    else if (b0 >= 0xC2 && b0 <= 0xDF) n = 2, cp = b0 & 0x1F;
    else if (b0 >= 0x80) n = 0;
    if (n == 0 || pos + n > text.size()) {
        length = 1;
        return b0 < 0x80 ? b0 : 0xFFFD;
    }
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            length = 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    length = n;
    return cp;
}


bool is_space(std::uint32_t cp) {
    return cp == ' ' || (cp >= '\t' && cp <= '\r') || cp == 0xA0 || cp == 0x2000 || cp == 0x202F ||
           cp == 0x3000 || (cp > 0x2000 && cp <= 0x200A);
}

}  // namespace

void encode_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string initials(std::string_view name, i18n::Lang lang) {
    std::string out;
    int words = 0;
    bool in_word = false;
    // Stops once the second word has started, so the rest is never decoded: "  ada lovelace byron"
    // gives "AL".
    for (std::size_t pos = 0; pos < name.size() && words < 2;) {
        std::size_t length = 1;
        const std::uint32_t cp = decode_utf8(name, pos, length);
        // A broken byte decodes to U+FFFD, which is not a space, so it can start a word and appear
        // in the output.
        if (is_space(cp)) {
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            ++words;
            encode_utf8(out, upper_code_point(cp, lang));
        }
        pos += length;
    }
    return out;
}

std::string key_label(std::string_view keys) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = keys.find('+', start);
        // "Ctrl+Shift+KeyM" splits into "Ctrl", "Shift" and "KeyM", which are joined as "Ctrl +
        // Shift + M".
        std::string_view piece = keys.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        if (piece == "Backquote") piece = "`";
        else if (piece.starts_with("Key")) piece.remove_prefix(3);
        else if (piece.starts_with("Digit")) piece.remove_prefix(5);
        if (start != 0) out += " + ";
        out += piece;
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    return out;
}

KeyCapture capture_key(const KeyPress& press) {
    using Kind = KeyCapture::Kind;
    constexpr std::string_view modifier_keys[] = {"ControlLeft", "ControlRight", "AltLeft", "AltRight", "ShiftLeft",
                                                  "ShiftRight",  "MetaLeft",     "MetaRight", "OSLeft", "OSRight"};
    // A modifier alone or an unnamed key gives the default capture, which is waiting, so recording
    // goes on.
    if (press.code.empty() || press.code == "Unidentified") return {};
    for (const std::string_view modifier : modifier_keys) {
        if (press.code == modifier) return {};
    }
    const bool any_modifier = press.ctrl || press.alt || press.shift || press.meta;
    if (press.code == "Escape" && !any_modifier) return {Kind::cancelled, {}};
    std::string keys;
    if (press.ctrl) keys += "Ctrl+";
    if (press.shift) keys += "Shift+";
    if (press.alt) keys += "Alt+";
    if (press.meta) keys += "Super+";
    keys += press.code;
    return {Kind::recorded, std::move(keys)};
}

}  // namespace app
