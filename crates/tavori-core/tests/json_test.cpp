/*
 * Checks the json helpers, which share one style of error text. describe names a value's kind, and
 * read_integer, into and read_record build their errors from it when a value has the wrong kind or
 * range. Records are read from objects by field name or from arrays by position. parse_limited and
 * parse_explained refuse nesting past a depth limit, and parse_explained also says why a text does
 * not read.
 */
#include "tavori_core/json.hpp"

#include <gtest/gtest.h>

namespace tavori_core::json {
namespace {

// Floats print with a fractional part, so 1e3 shows as 1000.0, and strings are quoted with inner
// quotes escaped.
TEST(JsonDescribe, NamesEachKindOfValue) {
    const std::pair<Json, std::string_view> cases[] = {
        {true, "boolean `true`"},
        {5, "integer `5`"},
        {-5, "integer `-5`"},
        {Json::parse("5.7"), "floating point `5.7`"},
        {Json::parse("1e3"), "floating point `1000.0`"},
        {"sh\"uffle", "string \"sh\\\"uffle\""},
        {nullptr, "null"},
        {Json::array({1}), "sequence"},
        {Json::object(), "map"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(describe(value), text) << value.dump();
}

// The kind is checked first: a float, even a whole one like 1e3, and a numeric string are invalid
// types. An integer outside the target's range is an invalid value; 2^31 is one past the top of
// i32.
TEST(JsonReadInteger, ChecksKindAndRangeBeforeConverting) {
    EXPECT_EQ(read_integer<std::uint16_t>(Json(9257), "u16"), 9257);
    EXPECT_EQ(read_integer<std::uint16_t>(Json(65535), "u16"), 65535);
    EXPECT_EQ(read_integer<std::int32_t>(Json(-5), "i32"), -5);
    EXPECT_EQ(read_integer<std::uint16_t>(Json(70000), "u16").error(),
              "invalid value: integer `70000`, expected u16");
    EXPECT_EQ(read_integer<std::uint32_t>(Json(-1), "u32").error(),
              "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(read_integer<std::int32_t>(Json(std::int64_t{1} << 31), "i32").error(),
              "invalid value: integer `2147483648`, expected i32");
    EXPECT_EQ(read_integer<std::uint16_t>(Json::parse("5.7"), "u16").error(),
              "invalid type: floating point `5.7`, expected u16");
    EXPECT_EQ(read_integer<std::uint16_t>(Json::parse("1e3"), "u16").error(),
              "invalid type: floating point `1000.0`, expected u16");
    EXPECT_EQ(read_integer<std::uint16_t>(Json("5"), "u16").error(),
              "invalid type: string \"5\", expected u16");
    // The largest u64, beyond the signed 64-bit range, still reads.
    EXPECT_EQ(read_integer<std::uint64_t>(Json(UINT64_MAX), "u64"), UINT64_MAX);
}

// A record with a required port and flag and an optional name.
std::expected<void, std::string> read_sample(const Json& v, std::uint16_t& port, bool& on,
                                             std::string& name) {
    // Each field gives its name, whether it is required and a reader that stores into the caller's
    // variable.
    const Field fields[] = {
        {"port", true, into(port)},
        {"enabled", true, into(on)},
        {"name", false, into(name)},
    };
    return read_record(v, "Settings", fields);
}

TEST(JsonReadRecord, ReadsObjectsAndArraysWithTheReadersTexts) {
    struct Case {
        const char* json;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {R"({"port": 9300, "enabled": true, "other": 1})", std::nullopt},
        {R"([9300, true])", std::nullopt},
        {R"([9300, true, "n"])", std::nullopt},
        {R"({"enabled": true})", "missing field `port`"},
        {R"({})", "missing field `port`"},
        {R"({"port": 1})", "missing field `enabled`"},
        {R"({"port": "x"})", "invalid type: string \"x\", expected u16"},
        {R"({"port": "a\u001b[2J\n\u0000"})",
         "invalid type: string \"a\\u{1b}[2J\\n\\0\", expected u16"},
        {R"({"enabled": 1, "port": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"([9300])", "invalid length 1, expected struct Settings with 3 elements"},
        {R"([])", "invalid length 0, expected struct Settings with 3 elements"},
        {R"([9300, true, "n", 1])", "invalid length 4, expected fewer elements in array"},
        {R"("shuffle")", "invalid type: string \"shuffle\", expected struct Settings"},
        {R"(null)", "invalid type: null, expected struct Settings"},
    };
    for (const auto& c : cases) {
        // Fresh outputs for each case, so no case starts from another's values.
        std::uint16_t port = 0;
        bool on = false;
        std::string name;
        const auto read = read_sample(Json::parse(c.json), port, on, name);
        // A successful read maps to nullopt, so one comparison checks both outcomes.
        EXPECT_EQ(read ? std::nullopt : std::optional(read.error()), c.error) << c.json;
    }
}

// The error of reading `text` into a field of type T; empty when it reads.
template <typename T>
std::string refusal(std::string_view text) {
    // into(field) gives a reader for the field's type; calling it on the parsed value stores the
    // value or returns the error.
    T field{};
    const auto read = into(field)(Json::parse(text));
    return read ? std::string() : read.error();
}

// A double accepts an integer, null empties an optional, and a list fails on its first bad entry
// with that entry's error.
TEST(JsonInto, PicksTheReaderByTheFieldsType) {
    const struct {
        std::string_view name;
        std::string error;
        std::string_view expected;
    } cases[] = {
        {.name = "u8 past its range",
         .error = refusal<std::uint8_t>("256"),
         .expected = "invalid value: integer `256`, expected u8"},
        {.name = "i16 from a string",
         .error = refusal<std::int16_t>(R"("1")"),
         .expected = "invalid type: string \"1\", expected i16"},
        {.name = "u32 below zero",
         .error = refusal<std::uint32_t>("-1"),
         .expected = "invalid value: integer `-1`, expected u32"},
        {.name = "i64 from a fraction",
         .error = refusal<std::int64_t>("1.5"),
         .expected = "invalid type: floating point `1.5`, expected i64"},
        {.name = "f64 from a flag",
         .error = refusal<double>("true"),
         .expected = "invalid type: boolean `true`, expected f64"},
        {.name = "f64 from an integer", .error = refusal<double>("5"), .expected = ""},
        {.name = "a list from a map",
         .error = refusal<std::vector<bool>>("{}"),
         .expected = "invalid type: map, expected a sequence"},
        {.name = "a list with a bad entry",
         .error = refusal<std::vector<std::string>>(R"(["a", 1])"),
         .expected = "invalid type: integer `1`, expected a string"},
        {.name = "an optional from null",
         .error = refusal<std::optional<bool>>("null"),
         .expected = ""},
        {.name = "an optional from a bad value",
         .error = refusal<std::optional<bool>>("0"),
         .expected = "invalid type: integer `0`, expected a boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error, c.expected);
    }
}

TEST(JsonInto, StoresWhatItRead) {
    std::vector<std::uint16_t> ports;
    ASSERT_TRUE(into(ports)(Json::parse("[1, 65535]")));
    EXPECT_EQ(ports, (std::vector<std::uint16_t>{1, 65535}));
    // flag starts true, so the check below shows null empties it rather than leaving it as it was.
    std::optional<bool> flag = true;
    ASSERT_TRUE(into(flag)(Json(nullptr)));
    EXPECT_EQ(flag, std::nullopt);
    double volume = 0;
    ASSERT_TRUE(into(volume)(Json::parse("12.5")));
    EXPECT_EQ(volume, 12.5);
}

// The default limit lets 64 nested arrays through and refuses 65. A hundred thousand unclosed
// brackets, malformed text and empty input all give no value.
TEST(JsonParseLimited, RefusesDeepNestingAndNonJson) {
    EXPECT_TRUE(parse_limited(R"({"a": [1, {"b": 2}]})"));
    EXPECT_TRUE(parse_limited(std::string(64, '[') + std::string(64, ']')));
    EXPECT_FALSE(parse_limited(std::string(65, '[') + std::string(65, ']')));
    EXPECT_FALSE(parse_limited(std::string(100000, '[')));
    EXPECT_FALSE(parse_limited("{oops"));
    EXPECT_FALSE(parse_limited(""));
}

// The error text of a parse, empty when the text was read.
std::string error_of(const std::expected<Json, std::string>& parsed) {
    return parsed ? std::string() : parsed.error();
}

TEST(JsonParseExplained, KeepsTheReadersTextsAndTheNestingLimit) {
    // Five opening brackets, one level past the limit of 4 used below. When the depth is passed
    // before a syntax error, the depth error is reported; a syntax error that comes first is
    // reported instead.
    const std::string deep = std::string(5, '[');
    const struct {
        std::string_view name;
        std::string text;
        std::string error;  // empty: read
    } cases[] = {
        {.name = "at the limit", .text = "[[[[]]]]", .error = ""},
        {.name = "one past the limit",
         .text = deep + "]]]]]",
         .error = "nested deeper than 4 levels"},
        {.name = "an object past the limit",
         .text = R"({"a":{"b":{"c":{"d":{}}}}})",
         .error = "nested deeper than 4 levels"},
        {.name = "past the limit before a syntax error",
         .text = deep + "x",
         .error = "nested deeper than 4 levels"},
        {.name = "a syntax error before the limit",
         .text = "[x" + deep,
         .error = "parse error at line 1, column 2: syntax error while parsing value - invalid "
                  "literal; last read: '[x'"},
        {.name = "empty",
         .text = "",
         .error = "parse error at line 1, column 1: syntax error while parsing value - unexpected "
                  "end of input; expected '[', '{', or a literal"},
        {.name = "a bad key",
         .text = "{oops",
         .error = "parse error at line 1, column 2: syntax error while parsing object key - "
                  "invalid literal; last read: '{o'; expected string literal"},
        {.name = "text after the value",
         .text = "{} x",
         .error = "parse error at line 1, column 4: syntax error while parsing value - invalid "
                  "literal; last read: '{} x'; expected end of input"},
        {.name = "a number too large",
         .text = "[1e400]",
         .error = "number overflow parsing '1e400'"},
        {.name = "a cut character kept valid",
         .text = "\"\xc3",
         .error = "parse error at line 1, column 3: syntax error while parsing value - invalid "
                  "string: ill-formed UTF-8 byte; last read: '\"\xef\xbf\xbd'"},
    };
    // Each text goes through both parsers with the same limit, and parse_limited must read exactly
    // the texts parse_explained reads.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(parse_explained(c.text, 4)), c.error);
        EXPECT_EQ(parse_limited(c.text, 4).has_value(), c.error.empty());
    }
}

// An array of objects is two levels deep however long it is. The 100000 objects plus the final {}
// make 100001 elements, and a limit of 1 refuses the first object inside the array.
TEST(JsonParseExplained, ReadsALongFlatArrayWhole) {
    std::string text = "[";
    for (int i = 0; i < 100000; ++i) text += R"({"n":)" + std::to_string(i) + "},";
    text += "{}]";
    const auto parsed = parse_explained(text, 2);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), 100001U);
    EXPECT_EQ((*parsed)[99999]["n"], 99999);
    EXPECT_TRUE((*parsed)[100000].empty());
    EXPECT_EQ(error_of(parse_explained(text, 1)), "nested deeper than 1 levels");
}

}  // namespace
}  // namespace tavori_core::json
