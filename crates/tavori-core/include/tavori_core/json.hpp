#pragma once
// Reading typed records from JSON values that come from outside (the page, the
// settings file), with the error texts the page shows: "missing field `x`",
// "invalid type: string \"5\", expected u16", "invalid length 3, expected ...".
// Values are checked by kind and range before conversion, never converted silently.
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavori_core/try.hpp"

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
// Any number, named "f64".
std::expected<double, std::string> read_number(const Json& value);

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

// How an integer type is named in error texts: "u16", "i32".
template <std::integral T>
constexpr std::string_view integer_name() {
    constexpr bool kSigned = std::numeric_limits<T>::is_signed;
    if constexpr (sizeof(T) == 1) return kSigned ? "i8" : "u8";
    if constexpr (sizeof(T) == 2) return kSigned ? "i16" : "u16";
    if constexpr (sizeof(T) == 4) return kSigned ? "i32" : "u32";
    return kSigned ? "i64" : "u64";
}

template <typename T>
std::expected<T, std::string> read_value(const Json& value);

// A sequence whose every entry reads as T; the first entry that does not gives its error.
template <typename T>
std::expected<std::vector<T>, std::string> read_list(const Json& value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<T> list;
    list.reserve(value.size());
    for (const auto& entry : value) list.push_back(TRY(read_value<T>(entry)));
    return list;
}

template <typename T>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <typename T>
inline constexpr bool kIsVector = false;
template <typename T>
inline constexpr bool kIsVector<std::vector<T>> = true;

// A value read the way its type asks: bool, string, an integer within range,
// double, a list, an optional (null leaves it empty) or a record with `from_json`.
template <typename T>
std::expected<T, std::string> read_value(const Json& value) {
    if constexpr (std::same_as<T, bool>) {
        return read_bool(value);
    } else if constexpr (std::same_as<T, std::string>) {
        return read_string(value);
    } else if constexpr (std::integral<T>) {
        return read_integer<T>(value, integer_name<T>());
    } else if constexpr (std::same_as<T, double>) {
        return read_number(value);
    } else if constexpr (kIsOptional<T>) {
        if (value.is_null()) return T{};
        return TRY(read_value<typename T::value_type>(value));
    } else if constexpr (kIsVector<T>) {
        return read_list<typename T::value_type>(value);
    } else {
        return T::from_json(value);
    }
}

// One field of a record: its name, whether it must be present, and how its
// value is read (an error text on failure); `into` makes the reader.
struct Field {
    using Read = std::function<std::expected<void, std::string>(const Json&)>;
    std::string_view name;
    bool required;
    Read read;
};

// A field reader that stores what `read` gives into `field`, which must outlive it.
template <typename T, typename Read>
Field::Read into(T& field, Read read) {
    return [&field, read](const Json& value) -> std::expected<void, std::string> {
        field = TRY(read(value));
        return {};
    };
}

// The same with the reader `read_value` picks for the field's type.
template <typename T>
Field::Read into(T& field) {
    return into(field, read_value<T>);
}

// Reads a record given as an object (fields by name, other keys ignored) or as
// an array (fields in order; optional trailing fields may be left out).
// Anything else is refused as "invalid type: ..., expected struct {name}".
std::expected<void, std::string> read_record(const Json& value, std::string_view struct_name,
                                             std::span<const Field> fields);

// Parses outside text; nothing when it is not JSON or nests deeper than `max_depth`.
std::optional<Json> parse_limited(std::string_view text, std::size_t max_depth = 64);

// The same, with why the text could not be read: "nested deeper than N levels", or
// the reader's message without its "[json.exception…]" tag, kept valid UTF-8.
std::expected<Json, std::string> parse_explained(std::string_view text, std::size_t max_depth);

}  // namespace tavori_core::json
