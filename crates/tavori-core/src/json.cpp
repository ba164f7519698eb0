#include "tavori_core/json.hpp"

#include <fmt/format.h>

#include <cmath>

#include "tavori_core/text.hpp"

namespace tavori_core::json {
namespace {

// A quoted string the way a debug print shows it: quotes and backslashes escaped.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

// Floats always show a fraction or an exponent, so 1e3 reads "1000.0".
std::string float_text(double d) {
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
            return "string " + quoted(value.get<std::string>());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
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

std::optional<std::string> read_record(const Json& value, std::string_view struct_name,
                                       std::span<const Field> fields) {
    if (value.is_object()) {
        // Fields are read in the object's key order; missing ones are reported after.
        std::vector<bool> seen(fields.size(), false);
        for (const auto& [key, member] : value.items()) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].name != key) continue;
                if (auto error = fields[i].read(member)) return error;
                seen[i] = true;
            }
        }
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].required && !seen[i]) return missing_field(fields[i].name);
        return std::nullopt;
    }
    if (value.is_array()) {
        const std::size_t count = value.size();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i >= count) {
                if (fields[i].required)
                    return invalid_length(count, fmt::format("struct {} with {} elements",
                                                             struct_name, fields.size()));
                continue;
            }
            if (auto error = fields[i].read(value[i])) return error;
        }
        if (count > fields.size()) return invalid_length(count, "fewer elements in array");
        return std::nullopt;
    }
    return invalid_type(value, fmt::format("struct {}", struct_name));
}

std::optional<Json> parse_limited(std::string_view text, std::size_t max_depth) {
    bool too_deep = false;
    const Json::parser_callback_t limit = [&](int d, Json::parse_event_t event, Json&) {
        if (event == Json::parse_event_t::object_start ||
            event == Json::parse_event_t::array_start) {
            if (static_cast<std::size_t>(d) + 1 > max_depth) too_deep = true;
        }
        return !too_deep;
    };
    Json parsed = Json::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/false);
    if (too_deep || parsed.is_discarded()) return std::nullopt;
    return parsed;
}

namespace {

struct TooDeep {};

// The reader's message without its "[json.exception.parse_error.101] " tag. It
// quotes the bytes it read last, which may end inside a character, so it is kept
// valid UTF-8.
std::string reader_description(const Json::exception& e) {
    std::string_view message = e.what();
    if (message.starts_with('[')) {
        if (const auto end = message.find("] "); end != std::string_view::npos)
            message.remove_prefix(end + 2);
    }
    return text::utf8_lossy(message);
}

}  // namespace

std::expected<Json, std::string> parse_explained(std::string_view text, std::size_t max_depth) {
    const auto limit_nesting = [max_depth](int depth, Json::parse_event_t event, Json&) {
        const bool opens =
            event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && static_cast<std::size_t>(depth) >= max_depth) throw TooDeep{};
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), limit_nesting);
    } catch (const Json::exception& e) {
        // A parse error, or a number too large for a double ("1e400"), which the
        // reader reports as out of range.
        return std::unexpected(reader_description(e));
    } catch (const TooDeep&) {
        return std::unexpected("nested deeper than " + std::to_string(max_depth) + " levels");
    }
}

}  // namespace tavori_core::json
