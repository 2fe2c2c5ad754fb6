// What a tray presentation hands to the desktop's tray host, made safe for it: texts the host can
// render whatever the page sent, and the icon in the byte order the tray protocols use.
#pragma once

#include "shell/core/config.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Longest text shown in a menu label or tooltip, in characters: a tray host lays texts out on one
// line, and a page can send megabytes.
inline constexpr std::size_t tray_text_max_chars = 512;

// `text` as a tray host can take it: valid UTF-8 (a broken sequence becomes U+FFFD), without
// control characters (a line break or tab becomes a space, others are dropped; a bus string cannot
// carry NUL at all), and cut after `max_chars` characters with "…" in place of the rest.
std::string tray_display_text(std::string_view text, std::size_t max_chars = tray_text_max_chars);

// A menu label whose underscores stay underscores: a lone "_" marks the next letter as the
// keyboard mnemonic in the menu protocols, so every "_" is doubled.
std::string escape_mnemonics(std::string_view text);

// RGBA rows to ARGB32 in network byte order (A, R, G, B per pixel), the StatusNotifierItem pixmap
// form. Empty when the image is not usable (`image_usable`).
std::vector<std::uint8_t> rgba_to_argb32_network(const Image& image);

}  // namespace shell
