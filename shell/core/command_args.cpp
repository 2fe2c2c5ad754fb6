#include "shell/core/command_args.hpp"

#include "shell/core/json_view.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>
#include <variant>

namespace shell {
namespace {

using nlohmann::json;
using json_view::Number;
using json_view::number_of;

// ---- Describing values ----

void append_hex_escape(std::string& out, std::uint32_t code_point) {
    char digits[8];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, code_point, 16);
    (void)ec;
    out += "\\u{";
    out.append(digits, end);
    out += '}';
}

// Characters that would be invisible or would rearrange the text around them in a message: control
// and format characters, combining marks (they would attach to the quote), private-use code points.
bool shown_escaped(std::uint32_t c) {
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0xad) return true;
    if (c >= 0x300 && c <= 0x36f) return true;                    // combining diacritical marks
    if ((c >= 0x600 && c <= 0x605) || c == 0x61c || c == 0x6dd || c == 0x70f || c == 0x180e) return true;
    if ((c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f)) return true;
    if (c >= 0x20d0 && c <= 0x20ff) return true;                  // combining marks for symbols
    if ((c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xfe20 && c <= 0xfe2f)) return true;
    if (c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb) || c == 0xfffe || c == 0xffff) return true;
    if ((c >= 0xe000 && c <= 0xf8ff) || c >= 0xf0000) return true;
    if (c >= 0xe0000 && c <= 0xe0fff) return true;                // tags and variation selectors supplement
    return false;
}

// The text between double quotes, with quotes, backslashes and unprintable characters escaped.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::uint32_t c = byte;
        std::size_t length = 1;
        if (byte >= 0x80) {
            length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 0;
            bool valid = length != 0 && i + length <= text.size();
            if (valid) {
                c = byte & (0x7f >> length);
                for (std::size_t k = 1; k < length && valid; ++k) {
                    auto next = static_cast<unsigned char>(text[i + k]);
                    valid = (next & 0xc0) == 0x80;
                    c = (c << 6) | (next & 0x3f);
                }
            }
            if (!valid) {
                // The shell only hands over parsed JSON, which is valid UTF-8; stay safe regardless.
                append_hex_escape(out, 0xfffd);
                ++i;
                continue;
            }
        }
        switch (c) {
            case '\0': out += "\\0"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (shown_escaped(c))
                    append_hex_escape(out, c);
                else
                    out.append(text.substr(i, length));
        }
        i += length;
    }
    out += '"';
    return out;
}

template <class V>
std::string describe(const V& value) {
    if (json_view::is_binary(value)) return "byte array";
    if (auto n = number_of(value)) {
        switch (n->kind) {
            case Number::Kind::unsigned_integer: return "integer `" + std::to_string(n->u) + "`";
            case Number::Kind::signed_integer: return "integer `" + std::to_string(n->i) + "`";
            case Number::Kind::floating: return "floating point `" + format_float(n->f) + "`";
        }
    }
    if (json_view::is_bool(value)) return json_view::bool_of(value) ? "boolean `true`" : "boolean `false`";
    if (json_view::is_string(value)) return "string " + debug_quoted(json_view::string_of(value));
    if (json_view::is_array(value)) return "sequence";
    if (json_view::is_object(value)) return "map";
    return "null";
}

template <class V>
std::string invalid_type(const V& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value_integer(const Number& n, std::string_view expected) {
    std::string digits = n.kind == Number::Kind::signed_integer ? std::to_string(n.i) : std::to_string(n.u);
    return "invalid value: integer `" + digits + "`, expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// An unsigned integer of at most `max`; `expected` names the type in the reason.
template <class V>
Result<std::uint64_t> decode_unsigned(const V& value, std::uint64_t max, std::string_view expected) {
    auto n = number_of(value);
    if (!n || n->kind == Number::Kind::floating) return Result<std::uint64_t>::failure(invalid_type(value, expected));
    if (n->kind == Number::Kind::signed_integer || n->u > max)
        return Result<std::uint64_t>::failure(invalid_value_integer(*n, expected));
    return n->u;
}

template <class V>
Result<std::vector<std::uint8_t>> decode_byte_list(const V& value) {
    using Result = Result<std::vector<std::uint8_t>>;
    if (!json_view::is_array(value)) return Result::failure(invalid_type(value, "a sequence"));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(json_view::size_of(value));
    for (const auto& element : json_view::elements(value)) {
        auto byte = decode_unsigned(element, 0xff, "u8");
        if (!byte) return Result::failure(byte.error());
        bytes.push_back(static_cast<std::uint8_t>(byte.value()));
    }
    return bytes;
}

// A page's byte list (an icon's 65,536 numbers) read straight off the parse: each element is only
// asked whether it is an integer of one byte. The first that is not sends the whole list through
// the reader above, which words the reason.
Result<std::vector<std::uint8_t>> decode_byte_list(const json_view::Element& value) {
    simdjson::dom::array array;
    if (value.get(array) != simdjson::SUCCESS) return decode_byte_list<json_view::Element>(value);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(array.size());
    for (simdjson::dom::element element : array) {
        std::int64_t number = 0;
        if (element.get_int64().get(number) != simdjson::SUCCESS || static_cast<std::uint64_t>(number) > 0xff)
            return decode_byte_list<json_view::Element>(value);
        bytes.push_back(static_cast<std::uint8_t>(number));
    }
    return bytes;
}

// A two-field record read from an object (each field by its key, other keys skipped) or from an
// array of exactly its two fields in declaration order. An object's fields are read in the order
// of their keys' spelling, as an nlohmann tree holds them, whatever order the page wrote them in.
template <class Record, class V, class ReadFirst, class ReadSecond>
Result<Record> decode_pair(const V& value, std::string_view record_name, std::string_view first_key,
                            std::string_view second_key, ReadFirst read_first, ReadSecond read_second) {
    using Result = Result<Record>;
    Record record;
    const std::string expectation = "struct " + std::string(record_name);
    if (json_view::is_array(value)) {
        const std::size_t size = json_view::size_of(value);
        if (size == 0) return Result::failure(invalid_length(0, expectation + " with 2 elements"));
        if (auto failed = read_first(json_view::at(value, 0), record)) return Result::failure(*failed);
        if (size == 1) return Result::failure(invalid_length(1, expectation + " with 2 elements"));
        if (auto failed = read_second(json_view::at(value, 1), record)) return Result::failure(*failed);
        if (size > 2) return Result::failure(invalid_length(size, "fewer elements in array"));
        return record;
    }
    if (json_view::is_object(value)) {
        auto first = json_view::find(value, first_key);
        auto second = json_view::find(value, second_key);
        auto read = [&](bool which_first) -> std::optional<std::string> {
            if (which_first) return first ? read_first(*first, record) : std::nullopt;
            return second ? read_second(*second, record) : std::nullopt;
        };
        const bool first_sorts_first = first_key < second_key;
        if (auto failed = read(first_sorts_first)) return Result::failure(*failed);
        if (auto failed = read(!first_sorts_first)) return Result::failure(*failed);
        if (!first) return Result::failure("missing field `" + std::string(first_key) + "`");
        if (!second) return Result::failure("missing field `" + std::string(second_key) + "`");
        return record;
    }
    return Result::failure(invalid_type(value, expectation));
}

// ---- The value decoders, alike for both kinds of value ----

template <class V>
Result<bool> bool_from(const V& value) {
    if (!json_view::is_bool(value)) return Result<bool>::failure(invalid_type(value, "a boolean"));
    return json_view::bool_of(value);
}

template <class V>
Result<std::uint32_t> u32_from(const V& value) {
    auto n = decode_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!n) return Result<std::uint32_t>::failure(n.error());
    return static_cast<std::uint32_t>(n.value());
}

template <class V>
Result<std::int64_t> i64_from(const V& value) {
    auto n = number_of(value);
    if (!n || n->kind == Number::Kind::floating) return Result<std::int64_t>::failure(invalid_type(value, "i64"));
    if (n->kind == Number::Kind::signed_integer) return n->i;
    if (n->u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return Result<std::int64_t>::failure(invalid_value_integer(*n, "i64"));
    return static_cast<std::int64_t>(n->u);
}

template <class V>
Result<double> f64_from(const V& value) {
    auto n = number_of(value);
    if (!n) return Result<double>::failure(invalid_type(value, "f64"));
    switch (n->kind) {
        case Number::Kind::unsigned_integer: return static_cast<double>(n->u);
        case Number::Kind::signed_integer: return static_cast<double>(n->i);
        case Number::Kind::floating: return n->f;
    }
    return n->f;
}

template <class V>
Result<std::string> text_from(const V& value) {
    if (!json_view::is_string(value)) return Result<std::string>::failure(invalid_type(value, "a string"));
    return std::string(json_view::string_of(value));
}

template <class V>
Result<Icon> icon_from(const V& value) {
    auto read_rgba = [](const auto& v, Icon& icon) -> std::optional<std::string> {
        auto bytes = decode_byte_list(v);
        if (!bytes) return bytes.error();
        icon.rgba = std::move(bytes.value());
        return std::nullopt;
    };
    auto read_size = [](const auto& v, Icon& icon) -> std::optional<std::string> {
        auto size = u32_from(v);
        if (!size) return size.error();
        icon.size = size.value();
        return std::nullopt;
    };
    return decode_pair<Icon>(value, "Icon", "rgba", "size", read_rgba, read_size);
}

template <class V>
Result<Bind> bind_from(const V& value) {
    auto read_action = [](const auto& v, Bind& bind) -> std::optional<std::string> {
        auto text = text_from(v);
        if (!text) return text.error();
        bind.action = std::move(text.value());
        return std::nullopt;
    };
    auto read_keys = [](const auto& v, Bind& bind) -> std::optional<std::string> {
        auto text = text_from(v);
        if (!text) return text.error();
        bind.keys = std::move(text.value());
        return std::nullopt;
    };
    return decode_pair<Bind>(value, "Bind", "action", "keys", read_action, read_keys);
}

template <class V>
Result<std::vector<Bind>> binds_from(const V& value) {
    using Result = Result<std::vector<Bind>>;
    if (!json_view::is_array(value)) return Result::failure(invalid_type(value, "a sequence"));
    std::vector<Bind> binds;
    binds.reserve(json_view::size_of(value));
    for (const auto& element : json_view::elements(value)) {
        auto bind = bind_from(element);
        if (!bind) return Result::failure(bind.error());
        binds.push_back(std::move(bind.value()));
    }
    return binds;
}

template <class V>
Result<ChannelRef> channel_from(const V& value) {
    constexpr std::string_view prefix = "__CHANNEL__:";
    if (!json_view::is_string(value)) return Result<ChannelRef>::failure(invalid_type(value, "a string"));
    std::string_view rest = json_view::string_of(value);
    if (!rest.starts_with(prefix)) return Result<ChannelRef>::failure("invalid channel string");
    rest.remove_prefix(prefix.size());
    std::uint32_t id = 0;
    bool digits_only = !rest.empty() && rest.find_first_not_of("0123456789") == std::string_view::npos;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    if (!digits_only || ec != std::errc() || end != rest.data() + rest.size())
        return Result<ChannelRef>::failure("invalid channel ID");
    return ChannelRef{id};
}

// ---- Looking keys up ----

std::string missing_key_reason(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_body_reason(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

// Hands the value under `key` to `read` (a generic callable, as the value is a tree node or a
// parsed element): `absent` when the body is no object or lacks the key, a failure for a bytes body.
template <class Out, class Read, class Absent>
Out with_value(const CommandBody& body, std::string_view command, std::string_view key, Read read, Absent absent) {
    if (std::holds_alternative<std::vector<std::uint8_t>>(body))
        return Out::failure(invalid_args_text(command, key, bytes_body_reason(command, key)));
    if (const auto* tree = std::get_if<json>(&body)) {
        if (auto value = json_view::find(*tree, key)) return read(*value);
        return absent();
    }
    const auto& parsed = std::get<ParsedArgs>(body);
    if (parsed.json) {
        if (auto value = json_view::find(parsed.json->args, key)) return read(*value);
    }
    return absent();
}

// Looks `key` up and converts it with `decode`, turning a reason into the full answer text.
template <class T, class Decode>
Result<T> required(const CommandBody& body, std::string_view command, std::string_view key, Decode decode) {
    return with_value<Result<T>>(
        body, command, key,
        [&](const auto& value) -> Result<T> {
            auto decoded = decode(value);
            if (!decoded) return Result<T>::failure(invalid_args_text(command, key, decoded.error()));
            return decoded;
        },
        [&] { return Result<T>::failure(invalid_args_text(command, key, missing_key_reason(command, key))); });
}

template <class T, class Decode>
Result<std::optional<T>> optional(const CommandBody& body, std::string_view command, std::string_view key,
                                   Decode decode) {
    using Result = Result<std::optional<T>>;
    return with_value<Result>(
        body, command, key,
        [&](const auto& value) -> Result {
            if (json_view::is_null(value)) return std::optional<T>();
            auto decoded = decode(value);
            if (!decoded) return Result::failure(invalid_args_text(command, key, decoded.error()));
            return std::optional<T>(std::move(decoded.value()));
        },
        [] { return Result(std::optional<T>()); });
}

// The decoders as generic callables, for the readers above.
constexpr auto as_bool = [](const auto& value) { return bool_from(value); };
constexpr auto as_u32 = [](const auto& value) { return u32_from(value); };
constexpr auto as_i64 = [](const auto& value) { return i64_from(value); };
constexpr auto as_f64 = [](const auto& value) { return f64_from(value); };
constexpr auto as_text = [](const auto& value) { return text_from(value); };
constexpr auto as_icon = [](const auto& value) { return icon_from(value); };
constexpr auto as_binds = [](const auto& value) { return binds_from(value); };
constexpr auto as_channel = [](const auto& value) { return channel_from(value); };

}  // namespace

bool icon_usable(const Icon& icon) {
    std::uint64_t pixels = std::uint64_t{icon.size} * icon.size;  // cannot wrap: both factors are 32-bit
    // A wrapped byte count could match a short list (2^31 × 2^31 × 4 wraps to 0); such sizes are
    // never usable anyway.
    if (pixels > std::numeric_limits<std::uint64_t>::max() / 4) return false;
    return icon.rgba.size() == pixels * 4;
}

std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits, then placed the way the reasons show numbers: plain notation
    // for magnitudes from 1e-5 up to below 1e16, an exponent otherwise.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)ec;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    auto e_at = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e_at))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exponent_text = text.substr(e_at + 1);
    if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    const int length = static_cast<int>(digits.size());
    const int kk = exponent + 1;  // 10^(kk-1) <= |value| < 10^kk
    const int k = kk - length;    // the exponent of the last digit
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

std::string describe_unexpected(const json& value) { return describe(value); }

Result<bool> decode_bool(const json& value) { return bool_from(value); }
Result<std::uint32_t> decode_u32(const json& value) { return u32_from(value); }
Result<std::int64_t> decode_i64(const json& value) { return i64_from(value); }
Result<double> decode_f64(const json& value) { return f64_from(value); }
Result<std::string> decode_text(const json& value) { return text_from(value); }
Result<Icon> read_icon(const json& value) { return icon_from(value); }
Result<Bind> read_bind(const json& value) { return bind_from(value); }
Result<std::vector<Bind>> read_binds(const json& value) { return binds_from(value); }
Result<ChannelRef> channel_from_arg(const json& value) { return channel_from(value); }

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
    std::string text = "invalid args `";
    text.append(key);
    text += "` for command `";
    text.append(command);
    text += "`: ";
    text.append(reason);
    return text;
}

Result<std::string> command_arg_text(const CommandBody& body, std::string_view command, std::string_view key) {
    return required<std::string>(body, command, key, as_text);
}

Result<bool> command_arg_bool(const CommandBody& body, std::string_view command, std::string_view key) {
    return required<bool>(body, command, key, as_bool);
}

Result<std::uint32_t> command_arg_u32(const CommandBody& body, std::string_view command, std::string_view key) {
    return required<std::uint32_t>(body, command, key, as_u32);
}

Result<double> command_arg_f64(const CommandBody& body, std::string_view command, std::string_view key) {
    return required<double>(body, command, key, as_f64);
}

Result<Icon> command_arg_icon(const CommandBody& body, std::string_view command, std::string_view key) {
    return required<Icon>(body, command, key, as_icon);
}

Result<std::vector<Bind>> command_arg_binds(const CommandBody& body, std::string_view command, std::string_view key) {
    return required<std::vector<Bind>>(body, command, key, as_binds);
}

Result<ChannelRef> command_arg_channel(const CommandBody& body, std::string_view command, std::string_view key) {
    return required<ChannelRef>(body, command, key, as_channel);
}

Result<json> command_arg_json(const CommandBody& body, std::string_view command, std::string_view key) {
    auto copy = [](const auto& value) -> Result<json> {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, json>)
            return Result<json>(value);
        else
            return Result<json>(json_view::to_tree(value));
    };
    return required<json>(body, command, key, copy);
}

Result<std::optional<bool>> command_arg_optional_bool(const CommandBody& body, std::string_view command,
                                                       std::string_view key) {
    return optional<bool>(body, command, key, as_bool);
}

Result<std::optional<Icon>> command_arg_optional_icon(const CommandBody& body, std::string_view command,
                                                       std::string_view key) {
    return optional<Icon>(body, command, key, as_icon);
}

Result<std::optional<std::int64_t>> command_arg_optional_i64(const CommandBody& body, std::string_view command,
                                                              std::string_view key) {
    return optional<std::int64_t>(body, command, key, as_i64);
}

Result<std::optional<std::string>> command_arg_optional_text(const CommandBody& body, std::string_view command,
                                                              std::string_view key) {
    return optional<std::string>(body, command, key, as_text);
}

}  // namespace shell
