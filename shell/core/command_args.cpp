#include "shell/core/command_args.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace shell {
namespace {

using nlohmann::json;

// ---- Describing values ----

// A JSON number as the reasons classify it: non-negative integers, negative integers and floats.
struct Number {
    enum class Kind { unsigned_integer, signed_integer, floating } kind;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
};

std::optional<Number> number_of(const json& value) {
    switch (value.type()) {
        case json::value_t::number_unsigned:
            return Number{Number::Kind::unsigned_integer, value.get<std::uint64_t>(), 0, 0};
        case json::value_t::number_integer: {
            // Values built in code land here even when they are not negative.
            auto i = value.get<std::int64_t>();
            if (i >= 0) return Number{Number::Kind::unsigned_integer, static_cast<std::uint64_t>(i), 0, 0};
            return Number{Number::Kind::signed_integer, 0, i, 0};
        }
        case json::value_t::number_float:
            return Number{Number::Kind::floating, 0, 0, value.get<double>()};
        default:
            return std::nullopt;
    }
}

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

std::string invalid_type(const json& value, std::string_view expected) {
    return "invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

std::string invalid_value_integer(const Number& n, std::string_view expected) {
    std::string digits = n.kind == Number::Kind::signed_integer ? std::to_string(n.i) : std::to_string(n.u);
    return "invalid value: integer `" + digits + "`, expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// An unsigned integer of at most `max`; `expected` names the type in the reason.
Result<std::uint64_t> decode_unsigned(const json& value, std::uint64_t max, std::string_view expected) {
    auto n = number_of(value);
    if (!n || n->kind == Number::Kind::floating) return Result<std::uint64_t>::failure(invalid_type(value, expected));
    if (n->kind == Number::Kind::signed_integer || n->u > max)
        return Result<std::uint64_t>::failure(invalid_value_integer(*n, expected));
    return n->u;
}

Result<std::vector<std::uint8_t>> decode_byte_list(const json& value) {
    using Result = Result<std::vector<std::uint8_t>>;
    if (!value.is_array()) return Result::failure(invalid_type(value, "a sequence"));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& element : value) {
        auto byte = decode_unsigned(element, 0xff, "u8");
        if (!byte) return Result::failure(byte.error());
        bytes.push_back(static_cast<std::uint8_t>(byte.value()));
    }
    return bytes;
}

// A two-field record read from an object (fields by name, in the object's key order, other keys
// skipped) or from an array of exactly its two fields in declaration order.
template <class Record, class ReadFirst, class ReadSecond>
Result<Record> decode_pair(const json& value, std::string_view record_name, const char* first_key,
                            const char* second_key, ReadFirst read_first, ReadSecond read_second) {
    using Result = Result<Record>;
    Record record;
    const std::string expectation = "struct " + std::string(record_name);
    if (value.is_array()) {
        if (value.empty()) return Result::failure(invalid_length(0, expectation + " with 2 elements"));
        if (auto failed = read_first(value[0], record)) return Result::failure(*failed);
        if (value.size() == 1) return Result::failure(invalid_length(1, expectation + " with 2 elements"));
        if (auto failed = read_second(value[1], record)) return Result::failure(*failed);
        if (value.size() > 2) return Result::failure(invalid_length(value.size(), "fewer elements in array"));
        return record;
    }
    if (value.is_object()) {
        bool have_first = false, have_second = false;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == first_key) {
                if (auto failed = read_first(it.value(), record)) return Result::failure(*failed);
                have_first = true;
            } else if (it.key() == second_key) {
                if (auto failed = read_second(it.value(), record)) return Result::failure(*failed);
                have_second = true;
            }
        }
        if (!have_first) return Result::failure("missing field `" + std::string(first_key) + "`");
        if (!have_second) return Result::failure("missing field `" + std::string(second_key) + "`");
        return record;
    }
    return Result::failure(invalid_type(value, expectation));
}

// ---- Looking keys up ----

std::string missing_key_reason(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_body_reason(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

// The value under `key` for an optional argument: nullptr when not given.
Result<const json*> optional_lookup(const CommandBody& body, std::string_view command, std::string_view key) {
    const auto* object = std::get_if<json>(&body);
    if (!object) return Result<const json*>::failure(invalid_args_text(command, key, bytes_body_reason(command, key)));
    if (!object->is_object()) return static_cast<const json*>(nullptr);
    auto it = object->find(key);
    if (it == object->end() || it->is_null()) return static_cast<const json*>(nullptr);
    return &*it;
}

// Looks `key` up and converts it with `decode`, turning a reason into the full answer text.
template <class Decode>
auto required(const CommandBody& body, std::string_view command, std::string_view key, Decode decode)
    -> decltype(decode(std::declval<const json&>())) {
    using Result = decltype(decode(std::declval<const json&>()));
    auto value = command_arg_lookup(body, command, key);
    if (!value) return Result::failure(value.error());
    auto decoded = decode(*value.value());
    if (!decoded) return Result::failure(invalid_args_text(command, key, decoded.error()));
    return decoded;
}

template <class T, class Decode>
Result<std::optional<T>> optional(const CommandBody& body, std::string_view command, std::string_view key,
                                   Decode decode) {
    using Result = Result<std::optional<T>>;
    auto value = optional_lookup(body, command, key);
    if (!value) return Result::failure(value.error());
    if (!value.value()) return std::optional<T>();
    auto decoded = decode(*value.value());
    if (!decoded) return Result::failure(invalid_args_text(command, key, decoded.error()));
    return std::optional<T>(std::move(decoded.value()));
}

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

std::string describe_unexpected(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
        case json::value_t::discarded:
            return "null";
        case json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::number_unsigned:
        case json::value_t::number_integer: {
            auto n = *number_of(value);
            return "integer `" +
                   (n.kind == Number::Kind::signed_integer ? std::to_string(n.i) : std::to_string(n.u)) + "`";
        }
        case json::value_t::number_float:
            return "floating point `" + format_float(value.get<double>()) + "`";
        case json::value_t::string:
            return "string " + debug_quoted(value.get_ref<const std::string&>());
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        case json::value_t::binary:
            return "byte array";
    }
    return "null";
}

Result<bool> decode_bool(const json& value) {
    if (!value.is_boolean()) return Result<bool>::failure(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Result<std::uint32_t> decode_u32(const json& value) {
    auto n = decode_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!n) return Result<std::uint32_t>::failure(n.error());
    return static_cast<std::uint32_t>(n.value());
}

Result<std::int64_t> decode_i64(const json& value) {
    auto n = number_of(value);
    if (!n || n->kind == Number::Kind::floating) return Result<std::int64_t>::failure(invalid_type(value, "i64"));
    if (n->kind == Number::Kind::signed_integer) return n->i;
    if (n->u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return Result<std::int64_t>::failure(invalid_value_integer(*n, "i64"));
    return static_cast<std::int64_t>(n->u);
}

Result<double> decode_f64(const json& value) {
    auto n = number_of(value);
    if (!n) return Result<double>::failure(invalid_type(value, "f64"));
    switch (n->kind) {
        case Number::Kind::unsigned_integer: return static_cast<double>(n->u);
        case Number::Kind::signed_integer: return static_cast<double>(n->i);
        case Number::Kind::floating: return n->f;
    }
    return n->f;
}

Result<std::string> decode_text(const json& value) {
    if (!value.is_string()) return Result<std::string>::failure(invalid_type(value, "a string"));
    return value.get<std::string>();
}

Result<Icon> read_icon(const json& value) {
    auto read_rgba = [](const json& v, Icon& icon) -> std::optional<std::string> {
        auto bytes = decode_byte_list(v);
        if (!bytes) return bytes.error();
        icon.rgba = std::move(bytes.value());
        return std::nullopt;
    };
    auto read_size = [](const json& v, Icon& icon) -> std::optional<std::string> {
        auto size = decode_u32(v);
        if (!size) return size.error();
        icon.size = size.value();
        return std::nullopt;
    };
    return decode_pair<Icon>(value, "Icon", "rgba", "size", read_rgba, read_size);
}

Result<Bind> read_bind(const json& value) {
    auto read_action = [](const json& v, Bind& bind) -> std::optional<std::string> {
        auto text = decode_text(v);
        if (!text) return text.error();
        bind.action = std::move(text.value());
        return std::nullopt;
    };
    auto read_keys = [](const json& v, Bind& bind) -> std::optional<std::string> {
        auto text = decode_text(v);
        if (!text) return text.error();
        bind.keys = std::move(text.value());
        return std::nullopt;
    };
    return decode_pair<Bind>(value, "Bind", "action", "keys", read_action, read_keys);
}

Result<std::vector<Bind>> read_binds(const json& value) {
    using Result = Result<std::vector<Bind>>;
    if (!value.is_array()) return Result::failure(invalid_type(value, "a sequence"));
    std::vector<Bind> binds;
    binds.reserve(value.size());
    for (const auto& element : value) {
        auto bind = read_bind(element);
        if (!bind) return Result::failure(bind.error());
        binds.push_back(std::move(bind.value()));
    }
    return binds;
}

Result<ChannelRef> channel_from_arg(const json& value) {
    constexpr std::string_view prefix = "__CHANNEL__:";
    auto text = decode_text(value);
    if (!text) return Result<ChannelRef>::failure(text.error());
    std::string_view rest = text.value();
    if (!rest.starts_with(prefix)) return Result<ChannelRef>::failure("invalid channel string");
    rest.remove_prefix(prefix.size());
    std::uint32_t id = 0;
    bool digits_only = !rest.empty() && rest.find_first_not_of("0123456789") == std::string_view::npos;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    if (!digits_only || ec != std::errc() || end != rest.data() + rest.size())
        return Result<ChannelRef>::failure("invalid channel ID");
    return ChannelRef{id};
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
    std::string text = "invalid args `";
    text.append(key);
    text += "` for command `";
    text.append(command);
    text += "`: ";
    text.append(reason);
    return text;
}

Result<const json*> command_arg_lookup(const CommandBody& body, std::string_view command, std::string_view key) {
    using Result = Result<const json*>;
    const auto* object = std::get_if<json>(&body);
    if (!object) return Result::failure(invalid_args_text(command, key, bytes_body_reason(command, key)));
    if (object->is_object()) {
        auto it = object->find(key);
        if (it != object->end()) return &*it;
    }
    return Result::failure(invalid_args_text(command, key, missing_key_reason(command, key)));
}

Result<std::string> command_arg_text(const CommandBody& body, std::string_view command, std::string_view key) {
    return required(body, command, key, decode_text);
}

Result<bool> command_arg_bool(const CommandBody& body, std::string_view command, std::string_view key) {
    return required(body, command, key, decode_bool);
}

Result<std::uint32_t> command_arg_u32(const CommandBody& body, std::string_view command, std::string_view key) {
    return required(body, command, key, decode_u32);
}

Result<double> command_arg_f64(const CommandBody& body, std::string_view command, std::string_view key) {
    return required(body, command, key, decode_f64);
}

Result<Icon> command_arg_icon(const CommandBody& body, std::string_view command, std::string_view key) {
    return required(body, command, key, read_icon);
}

Result<std::vector<Bind>> command_arg_binds(const CommandBody& body, std::string_view command, std::string_view key) {
    return required(body, command, key, read_binds);
}

Result<ChannelRef> command_arg_channel(const CommandBody& body, std::string_view command, std::string_view key) {
    return required(body, command, key, channel_from_arg);
}

Result<json> command_arg_json(const CommandBody& body, std::string_view command, std::string_view key) {
    auto value = command_arg_lookup(body, command, key);
    if (!value) return Result<json>::failure(value.error());
    return Result<json>(*value.value());
}

Result<std::optional<bool>> command_arg_optional_bool(const CommandBody& body, std::string_view command,
                                                       std::string_view key) {
    return optional<bool>(body, command, key, decode_bool);
}

Result<std::optional<Icon>> command_arg_optional_icon(const CommandBody& body, std::string_view command,
                                                       std::string_view key) {
    return optional<Icon>(body, command, key, read_icon);
}

Result<std::optional<std::int64_t>> command_arg_optional_i64(const CommandBody& body, std::string_view command,
                                                              std::string_view key) {
    return optional<std::int64_t>(body, command, key, decode_i64);
}

Result<std::optional<std::string>> command_arg_optional_text(const CommandBody& body, std::string_view command,
                                                              std::string_view key) {
    return optional<std::string>(body, command, key, decode_text);
}

}  // namespace shell
