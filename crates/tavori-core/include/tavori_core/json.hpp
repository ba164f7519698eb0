#pragma once
// Reading typed records from JSON values that come from outside (the page, the
// settings file), with the error texts the page shows: "missing field `x`",
// "invalid type: string \"5\", expected u16", "invalid length 3, expected ...".
// Values are checked by kind and range before conversion, never converted silently.
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavori_core::json {

using Json = nlohmann::json;
// For typed records whose key order is fixed.
using OrderedJson = nlohmann::ordered_json;

// How a value is named in error texts: "boolean `true`", "integer `5`",
// "floating point `5.7`", "string \"x\"", "null", "sequence", "map".
std::string describe(const Json& value);

std::string invalid_type(const Json& value, std::string_view expected);
std::string invalid_value(const Json& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view name);

std::expected<bool, std::string> read_bool(const Json& value);
std::expected<std::string, std::string> read_string(const Json& value);

// A whole number within T's range; `name` is how the type is named ("u16", "i32").
template <typename T>
std::expected<T, std::string> read_integer(const Json& value, std::string_view name) {
    using Limits = std::numeric_limits<T>;
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(Limits::max()))
            return std::unexpected(invalid_value(value, name));
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v < static_cast<std::int64_t>(Limits::min()) ||
            (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(Limits::max())))
            return std::unexpected(invalid_value(value, name));
        return static_cast<T>(v);
    }
    return std::unexpected(invalid_type(value, name));
}

// One field of a record: its name, whether it must be present, and how its
// value is read (an error text on failure).
struct Field {
    std::string_view name;
    bool required;
    std::function<std::optional<std::string>(const Json&)> read;
};

// Reads a record given as an object (fields by name, other keys ignored) or as
// an array (fields in order; optional trailing fields may be left out).
// Anything else is refused as "invalid type: ..., expected struct {name}".
std::optional<std::string> read_record(const Json& value, std::string_view struct_name,
                                       std::span<const Field> fields);

// Parses outside text; nothing when it is not JSON or nests deeper than `max_depth`.
std::optional<Json> parse_limited(std::string_view text, std::size_t max_depth = 64);

// The same, with why the text could not be read: "nested deeper than N levels", or
// the reader's message without its "[json.exception…]" tag, kept valid UTF-8.
std::expected<Json, std::string> parse_explained(std::string_view text, std::size_t max_depth);

}  // namespace tavori_core::json
