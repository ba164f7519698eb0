/*
 * Builds the error texts used when JSON values lack the expected shape, and reads booleans,
 * strings, numbers and records out of parsed values with those texts as errors. `read_record`
 * accepts a record either as an object, matching fields by key, or as an array, matching fields by
 * position, and hands each member to the field's own reader. `parse_explained` parses text through
 * `LimitedBuilder`, which forwards every event to the library's tree builder while counting
 * nesting, so it can refuse input nested past a limit and turn reader errors into plain messages.
 * `parse_limited` keeps only the value or nothing.
 */
#include "tavori_core/json.hpp"

#include <fmt/format.h>

#include <cmath>

#include "tavori_core/text.hpp"

namespace tavori_core::json {
namespace {

// Floats always show a fraction or an exponent, so 1e3 reads "1000.0".
std::string float_text(double d) {
    // Below 1e16 an integral double prints with one decimal, so 3.0 gives "3.0" and -0.0 gives
    // "-0.0". At or above it, or for infinities and NaN, the default form is used, so 1e16 gives
    // "1e+16".
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16)
        return fmt::format("{:.1f}", d);
    return fmt::format("{}", d);
}

}  // namespace

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case Json::value_t::string:
            return "string " + text::quoted(value.get<std::string>());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        // Any type not listed above is described as null.
        default:
            return "null";
    }
}

std::string invalid_type(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view name) {
    return fmt::format("missing field `{}`", name);
}

std::expected<bool, std::string> read_bool(const Json& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

std::expected<std::string, std::string> read_string(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

std::expected<double, std::string> read_number(const Json& value) {
    // Integers pass too and are read as double.
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
    return value.get<double>();
}

namespace {

// Fields are read in the object's key order; missing ones are reported after.
std::expected<void, std::string> read_object(const Json& value, std::span<const Field> fields) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, member] : value.items()) {
        // The loop does not stop at the first match, so a key naming several fields is given to
        // each. Keys naming no field are passed over.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name != key) continue;
            TRY(fields[i].read(member));
            seen[i] = true;
        }
    }
    // Only after every present member is read is the first missing required field, in field order,
    // reported.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].required && !seen[i]) return std::unexpected(missing_field(fields[i].name));
    return {};
}

std::expected<void, std::string> read_array(const Json& value, std::string_view struct_name,
                                            std::span<const Field> fields) {
    // For example, with fields a, b and an optional c: [1,2] reads a and b. [1] fails as "invalid
    // length 1, expected struct S with 3 elements". [1,2,3,4] reads all three and then fails as
    // "invalid length 4, expected fewer elements in array".
    const std::size_t count = value.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i < count) {
            TRY(fields[i].read(value[i]));
        } else if (fields[i].required) {
            return std::unexpected(invalid_length(
                count, fmt::format("struct {} with {} elements", struct_name, fields.size())));
        }
    }
    if (count > fields.size())
        return std::unexpected(invalid_length(count, "fewer elements in array"));
    return {};
}

}  // namespace

std::expected<void, std::string> read_record(const Json& value, std::string_view struct_name,
                                             std::span<const Field> fields) {
    if (value.is_object()) return read_object(value, fields);
    if (value.is_array()) return read_array(value, struct_name, fields);
    // For example, 5 gives "invalid type: integer `5`, expected struct S".
    return std::unexpected(invalid_type(value, fmt::format("struct {}", struct_name)));
}

namespace {

// The reader's message without its "[json.exception.parse_error.101] " tag. It
// quotes the bytes it read last, which may end inside a character, so it is kept
// valid UTF-8.
std::string reader_description(const Json::exception& e) {
    std::string_view message = e.what();
    // A message that does not start with '[' or has no "] " is kept whole.
    if (message.starts_with('[')) {
        if (const auto end = message.find("] "); end != std::string_view::npos)
            message.remove_prefix(end + 2);
    }
    return text::utf8_lossy(message);
}

// Builds the value in one pass over the text, counting the nesting as it
// goes: it stops at the first array or object opened deeper than the limit,
// or at the reader's first error. The value is built by the reader's own
// builder, as its plain parse does; the reader's callback parser cannot serve
// here: it rescans the parent container at each value it keeps, which makes a
// long flat array quadratic.
class LimitedBuilder {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    LimitedBuilder(Json& result, std::size_t max_depth)
        : builder_(result, /*allow_exceptions=*/false), max_depth_(max_depth) {}

    bool null() { return builder_.null(); }
    bool boolean(bool b) { return builder_.boolean(b); }
    bool number_integer(number_integer_t n) { return builder_.number_integer(n); }
    bool number_unsigned(number_unsigned_t n) { return builder_.number_unsigned(n); }
    bool number_float(number_float_t n, const string_t& s) { return builder_.number_float(n, s); }
    bool string(string_t& s) { return builder_.string(s); }
    bool binary(binary_t& b) { return builder_.binary(b); }
    bool key(string_t& k) { return builder_.key(k); }
    // The depth is checked before the builder sees the container. A false return stops the reader,
    // so no end event ever comes without a counted start.
    bool start_object(std::size_t n) { return open() && builder_.start_object(n); }
    bool start_array(std::size_t n) { return open() && builder_.start_array(n); }
    bool end_object() { return close() && builder_.end_object(); }
    bool end_array() { return close() && builder_.end_array(); }
    // Keeps the message and stops the parse.
    bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
        error_ = reader_description(e);
        return false;
    }

    bool too_deep() const { return too_deep_; }
    const std::optional<std::string>& error() const { return error_; }

  private:
    bool open() {
        // For example, with a limit of 2, "[[1]]" opens depths 1 and 2, while "[[[1]]]" is refused
        // at its third bracket. A limit of 0 refuses every array and object but still parses
        // scalars.
        if (depth_ >= max_depth_) {
            too_deep_ = true;
            return false;
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    std::size_t max_depth_;
    std::size_t depth_ = 0;
    bool too_deep_ = false;
    std::optional<std::string> error_;
};

std::string too_deep_text(std::size_t max_depth) {
    return "nested deeper than " + std::to_string(max_depth) + " levels";
}

}  // namespace

std::optional<Json> parse_limited(std::string_view text, std::size_t max_depth) {
    // The message is dropped; only success or failure is kept.
    auto parsed = parse_explained(text, max_depth);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

std::expected<Json, std::string> parse_explained(std::string_view text, std::size_t max_depth) {
    Json result;
    LimitedBuilder builder(result, max_depth);
    // The builder's own failures are reported through parse_error, never thrown.
    try {
        // `result` is filled by the builder as events arrive.
        if (Json::sax_parse(text.begin(), text.end(), &builder)) return result;
    } catch (const Json::exception& e) {
        return std::unexpected(reader_description(e));
    }
    // A refused open stops the parse without calling `parse_error`, so depth is checked first. The
    // fallback text covers a stop with neither cause recorded.
    if (builder.too_deep()) return std::unexpected(too_deep_text(max_depth));
    return std::unexpected(builder.error().value_or("unreadable JSON"));
}

}  // namespace tavori_core::json
