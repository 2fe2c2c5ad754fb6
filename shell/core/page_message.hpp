// A page's command message as the bridge receives it: one JSON text,
// {"token": ..., "cmd": name, "args": {...}} or {"token": ..., "cmd": name, "bytes": Base64}.
#pragma once

#include "shell/core/command.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace shell {

// Far above any real call (the largest, an application icon, is 65,536 numbers in about 260 KB)
// and far below what would strain the shell.
inline constexpr std::size_t max_message_bytes = 4 * 1024 * 1024;
inline constexpr int max_message_nesting = 32;

struct PageMessage {
    std::string name;
    // The arguments: the page's parsed "args" (an nlohmann tree for the shell's own "plugin:"
    // commands, which read them as one), or an empty object when the message has none.
    CommandBody body;
    // A raw byte body instead, still in Base64; `body` is then unused.
    std::optional<std::string> bytes;
};

// Why a message is not run: `why` for the log, `answer` for the page.
struct MessageRefusal {
    std::string why;
    std::string answer;
};

// Reads a message sent with the page object's `token`. The text is parsed once and the arguments
// are read from that parse in place; a text the fast parser will not take (numbers beyond 64 bits,
// nesting near the limit, malformed text) is read the slow way with the same outcome.
std::variant<PageMessage, MessageRefusal> read_page_message(std::string_view text, std::string_view token);

// The same for a text whose buffer may be read up to `readable` bytes from its start (`readable`
// at least its size; what lies past the text may be anything). With room for the fast parser's
// padding there the text is parsed where it is, not copied first; the outcome is the same.
std::variant<PageMessage, MessageRefusal> read_page_message(std::string_view text, std::size_t readable,
                                                            std::string_view token);

}  // namespace shell
