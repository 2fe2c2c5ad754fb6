#include "shell/core/desktop_entry.hpp"

namespace shell {
namespace {

constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view escaped_in_quotes = "\"`$\\";

bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0) return false;
        std::size_t length = byte < 0x80            ? 1
                             : (byte >> 5) == 0x6   ? 2
                             : (byte >> 4) == 0xe   ? 3
                             : (byte >> 3) == 0x1e ? 4
                                                    : 0;
        if (length == 0 || i + length > text.size()) return false;
        char32_t code = length == 1 ? byte : byte & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            code = (code << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += length;
    }
    return true;
}

void append_argument(std::string& out, std::string_view arg) {
    bool quote = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
    if (quote) out += '"';
    for (char c : arg) {
        if (c == '%')
            out += "%%";
        else {
            if (quote && escaped_in_quotes.find(c) != std::string_view::npos) out += '\\';
            out += c;
        }
    }
    if (quote) out += '"';
}

// GLib's key-file booleans: exactly these spellings.
std::optional<bool> key_file_bool(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    if (*value == "true" || *value == "1") return true;
    if (*value == "false" || *value == "0") return false;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> desktop_exec_value(std::span<const std::string> argv) {
    if (argv.empty()) return std::nullopt;
    std::string out;
    // GLib, and with it GNOME's session, looks the program up by the Exec's first word before it
    // expands field codes, so a program path holding "%" would be looked for with "%%" in it and the
    // entry refused. Started through env, the path is an argument, expanded like any other.
    if (argv.front().find('%') != std::string::npos) out = "/usr/bin/env";
    for (const auto& arg : argv) {
        if (!valid_utf8(arg)) return std::nullopt;
        if (!out.empty()) out += ' ';
        append_argument(out, arg);
    }
    return out;
}

std::string key_file_string(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case ' ': out += i == 0 ? "\\s" : " "; break;
            default: out += text[i];
        }
    }
    return out;
}

bool autostart_entry_enabled(std::optional<std::string_view> hidden,
                             std::optional<std::string_view> gnome_autostart_enabled) {
    return key_file_bool(hidden) != true && key_file_bool(gnome_autostart_enabled) != false;
}

}  // namespace shell
