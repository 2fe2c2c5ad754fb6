/*
 * Implements the Json value's accessors and mutators, a recursive-descent reader and a compact
 * writer. Reader walks the text with one position: each read_* method consumes exactly its own
 * value, depth is passed down to stop at max_depth, and document accepts a text only when one
 * value plus whitespace covers all of it. Text without a point or exponent becomes int64 when it
 * fits, and every other number becomes a double. write_value recurses the same way, writing
 * integers exactly and doubles through format_number.
 */
#include "app/core/json.hpp"

#include "app/core/text.hpp"

#include <cstdint>

namespace app {

std::optional<bool> Json::as_bool() const {
    if (const bool* b = std::get_if<bool>(&value_)) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> Json::as_int() const {
    if (const std::int64_t* i = std::get_if<std::int64_t>(&value_)) return *i;
    if (const double* d = std::get_if<double>(&value_)) {
        // Inside the range where every double is exact and converts without overflow.
        if (*d >= -9007199254740992.0 && *d <= 9007199254740992.0) {
            const auto whole = static_cast<std::int64_t>(*d);
            if (static_cast<double>(whole) == *d) return whole;
        }
    }
    return std::nullopt;
}

std::optional<double> Json::as_number() const {
    // Integers widen to double, so very large ones may lose their lowest digits.
    if (const std::int64_t* i = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*i);
    if (const double* d = std::get_if<double>(&value_)) return *d;
    return std::nullopt;
}

const Json* Json::find(std::string_view key) const {
    const Object* object = as_object();
    if (object == nullptr) return nullptr;
    for (const Member& member : *object) {
        if (member.first == key) return &member.second;
    }
    return nullptr;
}

Json& Json::set(std::string_view key, Json value) {
    // Any non-object, null or an array included, is first replaced by an empty object, which drops
    // its old contents.
    if (!is_object()) value_ = Object{};
    Object& object = std::get<Object>(value_);
    for (Member& member : object) {
        // An existing key is overwritten in place, so members keep the order of their first
        // insertion.
        if (member.first == key) {
            member.second = std::move(value);
            return member.second;
        }
    }
    object.emplace_back(std::string(key), std::move(value));
    return object.back().second;
}

void Json::push(Json value) {
    // A non-array value is discarded and replaced by an empty array before appending.
    if (!is_array()) value_ = Array{};
    std::get<Array>(value_).push_back(std::move(value));
}

namespace {

// Hostile or broken stored values must not exhaust the stack.
constexpr int max_depth = 64;

class Reader {
public:
    // With keep_repeats every occurrence of a repeated key is stored as its own member, instead of
    // the last one replacing the earlier ones.
    explicit Reader(std::string_view text, bool keep_repeats = false) : text_(text), keep_repeats_(keep_repeats) {}

    std::optional<Json> document() {
        std::optional<Json> value = read_value(0);
        skip_space();
        // Trailing non-space text, as in "1 2" or "{} x", fails the whole document.
        if (!value || pos_ != text_.size()) return std::nullopt;
        return value;
    }

private:
    void skip_space() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    bool take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool take_word(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    std::optional<Json> read_value(int depth) {
        // depth counts the containers around this value, so text nested more than 64 levels deep
        // fails instead of recursing further.
        if (depth > max_depth) return std::nullopt;
        skip_space();
        if (pos_ >= text_.size()) return std::nullopt;
        switch (text_[pos_]) {
            case '{': return read_object(depth);
            case '[': return read_array(depth);
            case '"': {
                std::optional<std::string> s = read_string();
                if (!s) return std::nullopt;
                return Json(std::move(*s));
            }
            // Only the exact lowercase words match; "tru" fails in take_word, and "True" goes to
            // read_number and fails there.
            case 't': return take_word("true") ? std::optional<Json>(Json(true)) : std::nullopt;
            case 'f': return take_word("false") ? std::optional<Json>(Json(false)) : std::nullopt;
            case 'n': return take_word("null") ? std::optional<Json>(Json()) : std::nullopt;
            default: return read_number();
        }
    }

    std::optional<Json> read_object(int depth) {
        ++pos_;  // '{'
        Json::Object members;
        skip_space();
        if (take('}')) return Json(std::move(members));
        while (true) {
            skip_space();
            std::optional<std::string> key = read_string();
            if (!key) return std::nullopt;
            skip_space();
            if (!take(':')) return std::nullopt;
            std::optional<Json> value = read_value(depth + 1);
            if (!value) return std::nullopt;
            // A repeated key: the last one wins, as in browsers.
            bool replaced = false;
            for (Json::Member& member : members) {
                // With keep_repeats the search stops at once, so the key is appended again, and
                // find later returns its first occurrence.
                if (keep_repeats_) break;
                if (member.first == *key) {
                    member.second = std::move(*value);
                    replaced = true;
                    break;
                }
            }
            if (!replaced) members.emplace_back(std::move(*key), std::move(*value));
            skip_space();
            if (take('}')) return Json(std::move(members));
            // Anything but a comma or brace after a member fails, and a trailing comma as in
            // {"a":1,} fails in read_string.
            if (!take(',')) return std::nullopt;
        }
    }

    std::optional<Json> read_array(int depth) {
        ++pos_;  // '['
        Json::Array items;
        skip_space();
        if (take(']')) return Json(std::move(items));
        while (true) {
            std::optional<Json> value = read_value(depth + 1);
            if (!value) return std::nullopt;
            items.push_back(std::move(*value));
            skip_space();
            if (take(']')) return Json(std::move(items));
            if (!take(',')) return std::nullopt;
        }
    }

    std::optional<unsigned> read_hex4() {
        if (pos_ + 4 > text_.size()) return std::nullopt;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') value |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= unsigned(c - 'A' + 10);
            else return std::nullopt;
        }
        return value;
    }

    std::optional<std::string> read_string() {
        if (!take('"')) return std::nullopt;
        std::string out;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') return out;
            // Raw control bytes must arrive escaped. Bytes from 0x80 up are copied as they are,
            // without any UTF-8 check.
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) return std::nullopt;
            switch (text_[pos_++]) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::optional<unsigned> unit = read_hex4();
                    if (!unit) return std::nullopt;
                    std::uint32_t cp = *unit;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        // A high surrogate counts only with its low half; alone it becomes U+FFFD,
                        // as a browser's decoder would show it.
                        const std::size_t save = pos_;
                        std::optional<unsigned> low;
                        if (take('\\') && take('u')) low = read_hex4();
                        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                        } else {
                            // Rewinding leaves whatever followed the lone high half to be read
                            // normally on the next pass.
                            pos_ = save;
                            cp = 0xFFFD;
                        }
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        cp = 0xFFFD;
                    }
                    encode_utf8(out, cp);
                    break;
                }
                default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    std::optional<Json> read_number() {
        const bool negative = take('-');
        // A bare "-", or a value starting with "+" or ".", fails here.
        if (pos_ >= text_.size() || !is_digit(text_[pos_])) return std::nullopt;

        // Up to 19 significant digits are kept exactly; later ones only move the exponent.
        std::uint64_t mantissa = 0;
        int digits = 0;
        int exponent = 0;
        bool whole = true;
        auto add_digit = [&](char c, bool after_point) {
            if (digits < 19) {
                mantissa = mantissa * 10 + std::uint64_t(c - '0');
                // Zeros before the first nonzero digit keep mantissa at 0 and are not counted:
                // 0.005 gives mantissa 5, exponent -3 and digits 1.
                if (mantissa != 0) ++digits;
                if (after_point) --exponent;
            } else if (!after_point) {
                ++exponent;
            }
        };

        if (text_[pos_] == '0') {
            // A leading zero stands alone, so in "012" the 1 is left unread and the enclosing
            // reader fails on it.
            ++pos_;
        } else {
            while (pos_ < text_.size() && is_digit(text_[pos_])) add_digit(text_[pos_++], false);
        }
        if (take('.')) {
            whole = false;
            if (pos_ >= text_.size() || !is_digit(text_[pos_])) return std::nullopt;
            while (pos_ < text_.size() && is_digit(text_[pos_])) add_digit(text_[pos_++], true);
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            whole = false;
            ++pos_;
            bool exp_negative = false;
            if (!take('+')) exp_negative = take('-');
            if (pos_ >= text_.size() || !is_digit(text_[pos_])) return std::nullopt;
            int e = 0;
            while (pos_ < text_.size() && is_digit(text_[pos_])) {
                // Exponent digits beyond that point are consumed but not added, which keeps e
                // within int range.
                if (e < 10000) e = e * 10 + (text_[pos_] - '0');
                ++pos_;
            }
            exponent += exp_negative ? -e : e;
        }

        // "12" gives the integer 12, while "12.0" and "1e2" give doubles.
        if (whole && exponent == 0 && digits <= 18) {
            const auto value = static_cast<std::int64_t>(mantissa);
            return Json(negative ? -value : value);
        }
        if (whole && exponent == 0) {
            // 19 digits: exact when it fits the signed range.
            const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
            if (mantissa <= limit) {
                return Json(negative ? static_cast<std::int64_t>(0 - mantissa) : static_cast<std::int64_t>(mantissa));
            }
        }
        double value = static_cast<double>(mantissa);
        // Scaling in steps keeps the intermediate values finite for ordinary texts.
        for (; exponent > 0; --exponent) value *= 10.0;
        for (; exponent < 0; ++exponent) value /= 10.0;
        return Json(negative ? -value : value);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    bool keep_repeats_ = false;
};

void write_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += hex[(c >> 4) & 0xF];
                    out += hex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void write_int(std::string& out, std::int64_t value) { out += decimal(value); }

void write_value(std::string& out, const Json& value) {
    if (value.is_null()) {
        out += "null";
    } else if (const std::optional<bool> b = value.as_bool()) {
        out += *b ? "true" : "false";
    } else if (const std::string* s = value.as_string()) {
        write_string(out, *s);
    } else if (const Json::Array* array = value.as_array()) {
        out += '[';
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (i != 0) out += ',';
            write_value(out, (*array)[i]);
        }
        out += ']';
    } else if (const Json::Object* object = value.as_object()) {
        out += '{';
        bool first = true;
        for (const Json::Member& member : *object) {
            if (!first) out += ',';
            first = false;
            write_string(out, member.first);
            out += ':';
            write_value(out, member.second);
        }
        out += '}';
    } else if (value.is_integer()) {
        write_int(out, *value.as_int());
    } else if (const std::optional<double> number = value.as_number()) {
        out += format_number(*number);
    }
}

}  // namespace

std::string format_number(double value) {
    // NaN fails value != value, and anything beyond the largest finite double is infinite; JSON
    // has neither, so both are written as null.
    if (value != value || value > 1.7976931348623157e308 || value < -1.7976931348623157e308) return "null";
    if (value == 0) return "0";
    std::string out;
    if (value < 0) {
        out += '-';
        value = -value;
    }
    // Whole values below 1e15 print directly, so 42.0 gives "42".
    if (value < 1e15 && static_cast<double>(static_cast<std::uint64_t>(value)) == value) {
        write_int(out, static_cast<std::int64_t>(value));
        return out;
    }
    // Fifteen significant digits: every decimal of up to fifteen digits survives the trip through a
    // double, and the rounding hides the last bits that the scaling disturbs.
    int exponent = 0;
    double scaled = value;
    while (scaled >= 1e15) {
        scaled /= 10;
        ++exponent;
    }
    // After both loops, scaled lies in [1e14, 1e15), so rounding gives fifteen digits; 0.1 ends as
    // 100000000000000 with exponent -15.
    while (scaled < 1e14) {
        scaled *= 10;
        --exponent;
    }
    std::uint64_t digits = static_cast<std::uint64_t>(scaled + 0.5);
    // Rounding can carry to sixteen digits, as 999999999999999.6 does; dropping one digit restores
    // fifteen.
    if (digits >= 1000000000000000ull) {
        digits /= 10;
        ++exponent;
    }
    // Trailing zeros move into the exponent, so 0.1 becomes digits 1 and exponent -1.
    while (digits % 10 == 0) {
        digits /= 10;
        ++exponent;
    }
    std::string text;
    write_int(text, static_cast<std::int64_t>(digits));
    const int length = static_cast<int>(text.size());
    const int point = length + exponent;  // digits before the decimal point
    // 1e20 prints as 1 followed by twenty zeros, 1.5 as "1.5" with point 1, 1e-6 as "0.000001"
    // with point -5, while 1e21 (point 22) and 1e-7 (point -6) take the exponent form "1e+21" and
    // "1e-7".
    if (exponent >= 0 && point <= 21) {
        out += text;
        out.append(static_cast<std::size_t>(exponent), '0');
    } else if (point > 0 && point <= 21) {
        out += text.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += text.substr(static_cast<std::size_t>(point));
    } else if (point <= 0 && point > -6) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += text;
    } else {
        out += text.substr(0, 1);
        if (length > 1) {
            out += '.';
            out += text.substr(1);
        }
        out += 'e';
        const int e = point - 1;
        out += e < 0 ? '-' : '+';
        write_int(out, e < 0 ? -e : e);
    }
    return out;
}

// Each call builds a fresh Reader, so parsing keeps no state from one text to the next.
std::optional<Json> parse_json(std::string_view text) { return Reader(text).document(); }

std::optional<Json> parse_json_keep_repeats(std::string_view text) { return Reader(text, true).document(); }

// The output has no whitespace, and object members appear in their stored order.
std::string to_json_text(const Json& value) {
    std::string out;
    write_value(out, value);
    return out;
}

}  // namespace app
