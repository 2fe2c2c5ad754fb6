// Small text helpers shared by the views: numbers, case, initials, key names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

namespace i18n {
enum class Lang : std::uint8_t;
}

std::string_view trim_spaces(std::string_view text);

// Appends the UTF-8 form of one code point.
void encode_utf8(std::string& out, std::uint32_t cp);

// The decimal digits of `value`, with a leading "-" when negative.
std::string decimal(std::int64_t value);

// A decimal integer with an optional "+" or "-", nothing else around it; none on overflow.
std::optional<std::int64_t> parse_signed_decimal(std::string_view text);

// One code point upper-cased by the rules of `lang` (Turkish: "i" to "İ", "ı" to "I"). Covers the
// Latin, Greek and Cyrillic letters that names use; others come back unchanged.
std::uint32_t upper_code_point(std::uint32_t cp, i18n::Lang lang);

// The first characters of the first two words of `name`, upper-cased for `lang`: "ada lovelace" is
// "AL"; a name of one word gives one character; a blank name "".
std::string initials(std::string_view name, i18n::Lang lang);

// An accelerator as the keybind editor records it ("Ctrl+KeyM") in the form people read
// ("Ctrl + M"): "Backquote" is "`", a leading "Key" or "Digit" goes.
std::string key_label(std::string_view keys);

// One key press as the keybind editor sees it: the key's position (KeyboardEvent.code, "KeyM",
// "Digit1", "F9"...) and the modifiers held with it.
struct KeyPress {
    std::string_view code;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;
};

// What a press does to a recording in progress: a modifier alone (or a key the browser cannot name)
// keeps it waiting for the key; Escape with no modifier gives up; anything else is the accelerator,
// the modifiers first in a fixed order (Ctrl, Shift, Alt, Super), then the code: "Ctrl+Shift+KeyM".
// Positions rather than characters, so a bind means the same key on every layout.
struct KeyCapture {
    enum class Kind : std::uint8_t { waiting, cancelled, recorded };
    Kind kind = Kind::waiting;
    std::string keys;  // set when recorded
    friend bool operator==(const KeyCapture&, const KeyCapture&) = default;
};
KeyCapture capture_key(const KeyPress& press);

}  // namespace app
