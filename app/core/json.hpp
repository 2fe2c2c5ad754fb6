// A small JSON value with a reader and a writer, for the bridge's arguments, answers and event
// payloads and for the preferences in local storage.
//
// Our own rather than a general library: the client is built without exceptions and is downloaded
// into every window, and the texts it reads are small. Reading never fails loudly: a text that is
// not JSON gives no value, and callers fall back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace app {

class Json {
public:
    using Array = std::vector<Json>;
    using Member = std::pair<std::string, Json>;
    // Members keep their order, so that what we write back looks like what we read.
    using Object = std::vector<Member>;

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool value) : value_(value) {}
    Json(int value) : value_(std::int64_t{value}) {}
    Json(unsigned value) : value_(std::int64_t{value}) {}
    Json(std::int64_t value) : value_(value) {}
    Json(double value) : value_(value) {}
    Json(std::string value) : value_(std::move(value)) {}
    Json(std::string_view value) : value_(std::string(value)) {}
    Json(const char* value) : value_(std::string(value)) {}
    Json(Array value) : value_(std::move(value)) {}
    Json(Object value) : value_(std::move(value)) {}

    static Json array() { return Json(Array{}); }
    static Json object() { return Json(Object{}); }

    bool is_null() const { return std::holds_alternative<std::monostate>(value_); }
    bool is_object() const { return std::holds_alternative<Object>(value_); }
    bool is_array() const { return std::holds_alternative<Array>(value_); }
    // Read or made as a whole number (no fraction, no exponent), as opposed to a double.
    bool is_integer() const { return std::holds_alternative<std::int64_t>(value_); }

    std::optional<bool> as_bool() const;
    // Whole numbers only (a number written with a fraction or exponent that is whole counts).
    std::optional<std::int64_t> as_int() const;
    std::optional<double> as_number() const;
    const std::string* as_string() const { return std::get_if<std::string>(&value_); }
    const Array* as_array() const { return std::get_if<Array>(&value_); }
    const Object* as_object() const { return std::get_if<Object>(&value_); }

    // The member `key` of an object; null when this is no object or has no such member.
    const Json* find(std::string_view key) const;
    // Sets `key` on an object (replacing an earlier value); makes this an object first if it is not.
    Json& set(std::string_view key, Json value);
    // Appends to an array; makes this an array first if it is not.
    void push(Json value);

    friend bool operator==(const Json&, const Json&) = default;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Object> value_;
};

// None when `text` is not exactly one JSON value (white space around it allowed), or nests deeper
// than the reader follows.
std::optional<Json> parse_json(std::string_view text);
// The same, but an object's repeated keys all stay, in order: for readers that must reject them.
std::optional<Json> parse_json_keep_repeats(std::string_view text);

// Compact JSON text. Numbers that are not finite are written as null, as browsers do.
std::string to_json_text(const Json& value);

// The shortest of our number forms that reads back as `value` to 15 significant digits; "null" for
// infinities and NaN.
std::string format_number(double value);

}  // namespace app
