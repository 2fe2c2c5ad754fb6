#include "shell/glib/session_type.hpp"

#include <glib.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace shell {
namespace {

// A variable that is unset or not valid UTF-8 counts as unset; an empty one is set.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
    return std::string(value);
}

// Unicode's White_Space characters.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The character that starts at `at`, and its length in bytes; none for bytes that are no
// well-formed UTF-8 sequence, which trimming then stops at.
std::optional<std::pair<char32_t, std::size_t>> decode_at(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) return std::pair{char32_t(lead), std::size_t{1}};
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) return std::nullopt;
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return std::pair{c, length};
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        auto c = decode_at(text.substr(0, end), begin);
        if (!c || !is_white_space(c->first)) break;
        begin += c->second;
    }
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        auto c = decode_at(text.substr(0, end), start);
        if (!c || start + c->second != end || !is_white_space(c->first)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace

bool is_wayland_session(std::optional<std::string_view> session_type, bool wayland_display_set,
                        std::optional<std::string_view> backend) {
    if (backend && trim_white_space(backend->substr(0, backend->find(','))) == "x11") return false;
    if (session_type && *session_type == "wayland") return true;
    return wayland_display_set;
}

bool wayland_session() {
    auto session_type = env_text("XDG_SESSION_TYPE");
    bool wayland_display_set = env_text("WAYLAND_DISPLAY").has_value();
    auto backend = env_text("GDK_BACKEND");
    return is_wayland_session(session_type, wayland_display_set, backend);
}

}  // namespace shell
