/*
 * Checks the text helpers against tables of inputs: lossy UTF-8 repair and validity, Unicode-aware
 * trimming and word splitting, exact prefix stripping, bounded unsigned parsing, padded base64,
 * quoting for log lines, and XML escaping. Each row runs in a loop and names its input or label on
 * failure.
 */
#include "tavori_core/text.hpp"

#include <gtest/gtest.h>

namespace tavori_core::text {
namespace {

struct LossyCase {
    std::string input;
    std::string expected;
};

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubsequence) {
    // Each maximal invalid run in the input turns into one R, so counting the R's in an expected
    // value gives the number of runs: the surrogate and the value above the range split into one
    // run per byte.
    const std::string R = "\xEF\xBF\xBD";
    const LossyCase cases[] = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xF0\x9F\x8E\xB5 note", "\xF0\x9F\x8E\xB5 note"},
        {"a\xFF"
         "b",
         "a" + R + "b"},
        {"\xC3", R},      // truncated two-byte sequence
        {"\xE2\x82", R},  // truncated three-byte sequence: one U+FFFD
        {"\xE2\x82"
         "A",
         R + "A"},
        {"\xED\xA0\x80", R + R + R},          // surrogate: lead refuses A0
        {"\xC0\xAF", R + R},                  // overlong
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xF0\x9F\x8E", R},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(std::string_view(c.input)), c.expected) << c.input;
        // A string counts as valid exactly when lossy repair leaves it unchanged, which ties
        // is_utf8 to utf8_lossy row by row.
        EXPECT_EQ(is_utf8(c.input), c.input == c.expected) << c.input;
    }
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim("  a b \t\r\n"), "a b");
    EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");  // NO-BREAK SPACE, IDEOGRAPHIC SPACE
    EXPECT_EQ(trim("\xE2\x80\x8B"
                   "x"),
              "\xE2\x80\x8B"
              "x");  // ZERO WIDTH SPACE is not white space
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim(""), "");
}

TEST(Words, SplitsOnAnyWhiteSpaceRun) {
    // The same no-break space that trim removes also separates words here, and runs of white space
    // at either end yield no empty words.
    const auto w = words("  HTTP/1.1\t 200\xC2\xA0OK ");
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], "HTTP/1.1");
    EXPECT_EQ(w[1], "200");
    EXPECT_EQ(w[2], "OK");
    EXPECT_TRUE(words(" \t ").empty());
}

TEST(StripPrefix, GivesTheRestOnlyWhenThePrefixStandsFirst) {
    const struct {
        std::string_view name;
        std::string_view text;
        std::string_view prefix;
        std::optional<std::string_view> rest;
    } cases[] = {
        {.name = "prefix", .text = "x-rincon:RINCON_1", .prefix = "x-rincon:", .rest = "RINCON_1"},
        {.name = "prefix only", .text = "x-rincon:", .prefix = "x-rincon:", .rest = ""},
        {.name = "empty prefix", .text = "abc", .prefix = "", .rest = "abc"},
        {.name = "absent", .text = "x-rincon-queue:R#0", .prefix = "x-rincon:", .rest = {}},
        {.name = "elsewhere", .text = "a x-rincon:R", .prefix = "x-rincon:", .rest = {}},
        {.name = "case differs", .text = "X-RINCON:R", .prefix = "x-rincon:", .rest = {}},
        {.name = "text shorter", .text = "x-rin", .prefix = "x-rincon:", .rest = {}},
    };
    // The prefix must match byte for byte and case-sensitively at the very start; an empty prefix
    // matches and leaves the whole text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strip_prefix(c.text, c.prefix), c.rest);
    }
}

struct NumberCase {
    std::string_view text;
    int radix;
    std::uint64_t max;
    std::optional<std::uint64_t> expected;
};

// The max bound is inclusive: 65535 passes and 65536 fails. Leading zeros do not count against the
// width, since twenty hex digits ending in 1 give 1, while seventeen digits led by a 1 need 65
// bits and fail.
TEST(ParseUnsigned, AcceptsOnePlusAndDigitsThatFit) {
    const NumberCase cases[] = {
        {"8080", 10, 65535, 8080},
        {"+8080", 10, 65535, 8080},
        {"65535", 10, 65535, 65535},
        {"65536", 10, 65535, std::nullopt},
        {"", 10, 65535, std::nullopt},
        {"+", 10, 65535, std::nullopt},
        {"-1", 10, 65535, std::nullopt},
        {"++1", 10, 65535, std::nullopt},
        {"1a", 10, 65535, std::nullopt},
        {" 1", 10, 65535, std::nullopt},
        {"ff", 16, UINT64_MAX, 255},
        {"FF", 16, UINT64_MAX, 255},
        {"ffffffffffffffff", 16, UINT64_MAX, UINT64_MAX},
        {"00000000000000000001", 16, UINT64_MAX, 1},
        {"10000000000000000", 16, UINT64_MAX, std::nullopt},
        {"g", 16, UINT64_MAX, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_unsigned(c.text, c.radix, c.max), c.expected) << c.text;
}

}  // namespace
}  // namespace tavori_core::text

namespace tavori_core::text {
namespace {

TEST(Base64, StandardAlphabetPaddedWithoutLineBreaks) {
    const auto encode = [](std::string_view s) {
        // The characters are reinterpreted as bytes in place, so the span covers exactly s.size()
        // bytes.
        return base64({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    };
    EXPECT_EQ(encode(""), "");
    EXPECT_EQ(encode("f"), "Zg==");
    EXPECT_EQ(encode("fo"), "Zm8=");
    EXPECT_EQ(encode("foo"), "Zm9v");
    // These three bytes split into 6-bit groups of 62, 63, 62 and 63, which exercises the
    // alphabet's two non-alphanumeric symbols.
    EXPECT_EQ(encode("\xFB\xFF\xBF"), "+/+/");
    const std::string long_text(3 * 1024 * 1024 + 1, 'a');
    const std::string encoded = encode(long_text);
    // For 3145729 bytes, 4 × ((3145729 + 2) / 3) = 4194308 characters, with no line breaks
    // anywhere; the lone last 'a' ends as YQ== with two pads.
    EXPECT_EQ(encoded.size(), 4 * ((long_text.size() + 2) / 3));
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(encoded.substr(encoded.size() - 4), "YQ==");
}

TEST(Quoted, EscapesWhatCouldBreakOrForgeALogLine) {
    const struct {
        std::string_view name;
        std::string text;
        std::string shown;
    } cases[] = {
        {.name = "plain", .text = "PLAY01", .shown = R"("PLAY01")"},
        {.name = "empty", .text = "", .shown = R"("")"},
        {.name = "line breaks and tab", .text = " a\r\n\tb", .shown = R"(" a\r\n\tb")"},
        {.name = "quotes and backslash", .text = "say \"hi\\\"", .shown = R"("say \"hi\\\"")"},
        {.name = "NUL", .text = std::string("a\0b", 3), .shown = R"("a\0b")"},
        {.name = "other controls",
         .text = "\x1b[2J\x7f\u0085",
         .shown = R"("\u{1b}[2J\u{7f}\u{85}")"},
        {.name = "printable non-ASCII kept",
         .text = "PL\u00c4Y \U0001F3B5",
         .shown = "\"PL\u00c4Y \U0001F3B5\""},
        {.name = "invalid UTF-8 replaced", .text = "a\xff\xc3", .shown = "\"a\uFFFD\uFFFD\""},
        {.name = "a forged line",
         .text = "/x\n[2026-01-01 00:00:00.000] [warn] forged",
         .shown = R"("/x\n[2026-01-01 00:00:00.000] [warn] forged")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::quoted(c.text), c.shown);
    }
}

TEST(XmlEscaped, ReplacesTheFiveMarkupCharactersOnly) {
    const struct {
        std::string_view name;
        std::string text;
        std::string escaped;
    } cases[] = {
        {.name = "markup", .text = "a&b<c>\"d'e", .escaped = "a&amp;b&lt;c&gt;&quot;d&apos;e"},
        {.name = "escaped again", .text = "&amp;", .escaped = "&amp;amp;"},
        {.name = "rest unchanged", .text = "caf\xC3\xA9\t\x01", .escaped = "caf\xC3\xA9\t\x01"},
        {.name = "empty", .text = "", .escaped = ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Already-escaped text is escaped again, so text must pass through once only; tabs,
        // control bytes and multibyte characters pass through unchanged.
        EXPECT_EQ(xml_escaped(c.text), c.escaped);
    }
}

}  // namespace
}  // namespace tavori_core::text
