// Reading received answers: status, head, header lookup, chunked bodies, digests.
#include <gtest/gtest.h>

#include "tavori_core/http.hpp"
#include "tavori_testing/log_capture.hpp"

namespace tavori_core::http {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string text_of(const Bytes& b) {
    return {b.begin(), b.end()};
}

Bytes owned(std::string_view s) {
    return {s.begin(), s.end()};
}

struct AnswerCase {
    std::string_view name;
    std::string answer;
    std::optional<std::uint16_t> status;  // nothing: no response
    std::string body;
};

TEST(ParseResponse, SplitsHeadStatusAndBody) {
    const AnswerCase cases[] = {
        {"plain", "HTTP/1.1 200 OK\r\nA: b\r\n\r\nhello", 200, "hello"},
        {"no reason phrase", "HTTP/1.1 200\r\n\r\nx", 200, "x"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
        {"status word is not a number", "HTTP/1.1 OK\r\n\r\n", std::nullopt, ""},
        {"status above 65535", "HTTP/1.1 65536 Big\r\n\r\n", std::nullopt, ""},
        {"status with plus", "HTTP/1.1 +301 Moved\r\n\r\n", 301, ""},
        {"only the protocol word", "HTTP/1.1\r\n\r\n", std::nullopt, ""},
        {"no empty line", "HTTP/1.1 200 OK\r\nA: b\r\n", std::nullopt, ""},
        {"LF-only head never ends", "HTTP/1.1 200 OK\n\nbody", std::nullopt, ""},
        {"Content-Length is ignored", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello", 200,
         "hello"},
        {"body keeps CR LF CR LF", "HTTP/1.1 200 OK\r\n\r\na\r\n\r\nb", 200, "a\r\n\r\nb"},
        {"chunked, capitalised",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 200,
         "hello"},
        {"chunked after gzip",
         "HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: gzip, chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", 200,
         "hi"},
        {"name trimmed",
         "HTTP/1.1 200 OK\r\n transfer-encoding :chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", 200, "hi"},
        {"identity is not chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n\r\n2\r\nhi",
         200, "2\r\nhi"},
        {"empty", "", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto response = parse_response(owned(c.answer));
        ASSERT_EQ(response.has_value(), c.status.has_value()) << c.name;
        if (!response) continue;
        EXPECT_EQ(response->status, *c.status) << c.name;
        EXPECT_EQ(text_of(response->body), c.body) << c.name;
    }
}

TEST(ParseResponse, HeadIsDecodedLossilyAndExcludesTheEmptyLine) {
    const auto response = parse_response(owned("HTTP/1.1 200 OK\r\nX: caf\xE9\r\n\r\n"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->head, "HTTP/1.1 200 OK\r\nX: caf\xEF\xBF\xBD");
}

TEST(ResponseHeader, FindsTheFirstLineByNameIgnoringAsciiCase) {
    Response r;
    r.head =
        "HTTP/1.1 200 OK\r\n"
        "no colon here\r\n"
        "content-type:  image/png; charset=x \r\n"
        "Content-Type: text/html\r\n"
        " X-Spaced\t: v \r\n"
        "Empty:\r\n"
        "Last: end";
    EXPECT_EQ(r.header("Content-Type"), "image/png; charset=x");
    EXPECT_EQ(r.header("CONTENT-TYPE"), "image/png; charset=x");
    EXPECT_EQ(r.header("x-spaced"), "v");
    EXPECT_EQ(r.header("empty"), "");
    EXPECT_EQ(r.header("last"), "end");
    EXPECT_EQ(r.header("missing"), std::nullopt);
    EXPECT_EQ(r.header("no colon here"), std::nullopt);
}

struct ChunkCase {
    std::string_view name;
    std::string input;
    std::string output;
    std::string warning;  // empty: none expected
};

TEST(DecodeChunked, DecodesTolerantlyAndStopsAtTheFirstBadSizeLine) {
    const ChunkCase cases[] = {
        {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello", ""},
        {"extension ignored", "5;name=v\r\nhello\r\n0\r\n\r\n", "hello", ""},
        {"two chunks", "3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n", "abcdefg", ""},
        {"closing bytes skipped whatever they are", "3\r\nabcXY4\r\ndefg\r\n0\r\n", "abcdefg", ""},
        {"bad size keeps earlier chunks", "5\r\nhello\r\nzz\r\nxx\r\n", "hello", ""},
        {"upper-case digits", "A\r\n0123456789\r\n0\r\n\r\n", "0123456789", ""},
        {"size trimmed, plus allowed", " +5 \r\nhello\r\n", "hello", ""},
        {"minus does not read", "-5\r\nhello\r\n", "", ""},
        {"lone plus does not read", "+\r\nhello\r\n", "", ""},
        {"empty size line", "\r\nhello\r\n", "", ""},
        {"many leading zeros", "0000000000000000005\r\nhello\r\n", "hello", ""},
        {"more than 64 bits", "10000000000000000\r\nab", "", ""},
        {"size not UTF-8", "2\r\nab\r\n\xFF\r\ncd\r\n", "ab", ""},
        {"no CR LF", "5", "", ""},
        {"empty input", "", "", ""},
        {"exact fit without closing bytes", "3\r\nabc", "abc", ""},
        {"short chunk", "a\r\nabcd", "abcd", "http: chunked body truncated (4 of 10 bytes)"},
        {"largest size does not wrap", "ffffffffffffffff\r\nabc", "abc",
         "http: chunked body truncated (3 of 18446744073709551615 bytes)"},
    };
    for (const auto& c : cases) {
        tavori_testing::LogCapture log;
        EXPECT_EQ(text_of(decode_chunked(bytes_of(c.input))), c.output) << c.name;
        const auto lines = log.of("tavori_core::http");
        if (c.warning.empty()) {
            EXPECT_TRUE(lines.empty()) << c.name;
        } else {
            EXPECT_TRUE(log.has(spdlog::level::warn, "tavori_core::http", c.warning)) << c.name;
        }
    }
}

TEST(Sha256Hex, GivesLowerCaseHexDigests) {
    EXPECT_EQ(sha256_hex(bytes_of("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex(bytes_of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace tavori_core::http
