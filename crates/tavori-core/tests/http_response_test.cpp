// Reading received answers: status, head, header lookup, chunked bodies, digests.
#include <gtest/gtest.h>

#include "http/answer_framing.hpp"
#include "http/whole_answer.hpp"
#include "tavori_core/http.hpp"
#include "tavori_testing/log_capture.hpp"

namespace tavori_core::http {
namespace {

// Views a string's bytes without copying, for the functions that take a byte span; the view is
// only valid while the string's storage lives.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Copies a body back into text so failed comparisons print readable strings.
std::string text_of(const Bytes& b) {
    return {b.begin(), b.end()};
}

// Makes an owned byte buffer from text, the form parse_response and AnswerFraming take.
Bytes owned(std::string_view s) {
    return {s.begin(), s.end()};
}

// One whole received answer and the status and body parse_response should give for it; when status
// is empty the body is never checked.
struct AnswerCase {
    std::string_view name;
    std::string answer;
    std::optional<std::uint16_t> status;  // nothing: no response
    std::string body;
};

// Only CR LF CR LF ends the head, so an unterminated or LF-only head gives nothing. The status
// must be one number up to 65535, and a plus sign is allowed. Repeated Content-Length lines must
// agree after trimming and letter-case folding. A Content-Length that is a list or has a sign is
// ignored, so everything after the head is the body. 1xx answers are skipped. A chunked coding, in
// any letter case or after gzip, overrides Content-Length. A chunk size too large for memory gives
// no response.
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
        {"bytes past the Content-Length are not the body",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello", 200, "he"},
        {"two equal Content-Length lines",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nCONTENT-LENGTH:  2 \r\n\r\nhello", 200, "he"},
        {"two different Content-Length lines",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nhello", std::nullopt,
         ""},
        {"a list is no declared length", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nhello",
         200, "hello"},
        {"a sign is no declared length", "HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\nhello", 200,
         "hello"},
        {"an interim answer is not the answer",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200,
         "hello"},
        {"only an interim answer", "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n", std::nullopt,
         ""},
        {"chunked wins over Content-Length",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n"
         "2\r\nhi\r\n0\r\n\r\n",
         200, "hi"},
        {"body keeps CR LF CR LF", "HTTP/1.1 200 OK\r\n\r\na\r\n\r\nb", 200, "a\r\n\r\nb"},
        {"chunked, capitalised",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 200,
         "hello"},
        {"chunked after gzip",
         "HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: gzip, chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", 200,
         "hi"},
        {"name trimmed",
         "HTTP/1.1 200 OK\r\n transfer-encoding :chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", 200, "hi"},
        {"a chunk too large for memory",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffbd\r\nab",
         std::nullopt, ""},
        {"identity is not chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n\r\n2\r\nhi",
         200, "2\r\nhi"},
        {"empty", "", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto response = parse_response(owned(c.answer));
        // Presence is asserted first, so *c.status is only read when a status was expected.
        ASSERT_EQ(response.has_value(), c.status.has_value()) << c.name;
        if (!response) continue;
        EXPECT_EQ(response->status, *c.status) << c.name;
        EXPECT_EQ(text_of(response->body), c.body) << c.name;
    }
}

// The reader that follows an answer as it arrives, fed each answer cut in two
// at every byte: it calls the answer complete exactly once its declared end is
// in, never for an answer that declares none, and gives the same body.
TEST(AnswerFraming, CompletesAtTheDeclaredEndWhereverTheReadsSplit) {
    // complete_at counts bytes of the whole stream, interim answers included. head and status are
    // only checked when set, for the cases where a final answer follows an interim one.
    struct Case {
        std::string_view name;
        std::string answer;
        std::size_t complete_at;  // bytes needed; npos: only the end of the stream ends it
        std::string body;
        std::optional<std::string> head = std::nullopt;  // the final answer's, when given
        std::optional<std::uint16_t> status = std::nullopt;
    };
    // length_head is 39 bytes, so with its 5 body bytes the answer is complete at 44, and anything
    // past that never becomes body.
    const std::string length_head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    const std::string chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The first chunk carries an extension after ';'. Completion comes at the "0\r\n" size line,
    // without waiting for the empty line or trailer after it.
    const std::string chunks = "3;x=y\r\nhel\r\n2\r\nlo\r\n0\r\n";
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string hints = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n";
    // The 204 and 304 cases end with their heads, at 46 and 29 bytes, whatever Content-Length says
    // and whatever bytes follow. In the misaligned case the two bytes after a chunk's data are
    // skipped unread, so 18 bytes past the head end it.
    const Case cases[] = {
        {.name = "Content-Length, then bytes past it",
         .answer = length_head + "hello, and more",
         .complete_at = length_head.size() + 5,
         .body = "hello"},
        {.name = "an empty declared body",
         .answer = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n",
         .complete_at = 46,
         .body = ""},
        {.name = "a 204 whatever its head declares",
         .answer = "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello",
         .complete_at = 46,
         .body = ""},
        {.name = "a 304 without a length",
         .answer = "HTTP/1.1 304 Not Modified\r\n\r\nhello",
         .complete_at = 29,
         .body = ""},
        {.name = "chunks, then a trailer",
         .answer = chunked_head + chunks + "X: y\r\n\r\n",
         .complete_at = chunked_head.size() + chunks.size(),
         .body = "hello"},
        {.name = "chunks whose closing bytes are not CR LF",
         .answer = chunked_head + "3\r\nhelXY2\r\nlo\r\n0\r\n",
         .complete_at = chunked_head.size() + 18,
         .body = "hello"},
        {.name = "no declared length",
         .answer = "HTTP/1.1 200 OK\r\n\r\nhello",
         .complete_at = std::string::npos,
         .body = "hello"},
        {.name = "an interim answer, then the final one",
         .answer = interim + length_head + "hello",
         .complete_at = interim.size() + length_head.size() + 5,
         .body = "hello",
         .head = "HTTP/1.1 200 OK\r\nContent-Length: 5",
         .status = 200},
        {.name = "interim answers with header lines, then chunks",
         .answer = hints + interim + chunked_head + chunks,
         .complete_at = hints.size() + interim.size() + chunked_head.size() + chunks.size(),
         .body = "hello",
         .head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked",
         .status = 200},
        {.name = "an interim answer, then one without a declared length",
         .answer = interim + "HTTP/1.1 404 Not Found\r\n\r\nhello",
         .complete_at = std::string::npos,
         .body = "hello",
         .head = "HTTP/1.1 404 Not Found",
         .status = 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cuts run from 1 to size - 1, so both reads get bytes; an empty first read and an uncut
        // answer are not tried here.
        for (std::size_t split = 1; split < c.answer.size(); ++split) {
            SCOPED_TRACE(split);
            // A fresh framing for each cut, because it keeps state between advance calls.
            AnswerFraming framing(kBodyCap);
            // received grows in place and is passed whole to every advance, so the framing sees
            // all bytes so far, not just the new ones.
            Bytes received = owned(std::string_view(c.answer).substr(0, split));
            const auto first = framing.advance(received);
            ASSERT_TRUE(first);
            // For the npos cases split is never >= complete_at, so the first read must not report
            // Complete.
            EXPECT_EQ(*first == AnswerFraming::Progress::Complete, split >= c.complete_at);
            // Only an incomplete first read gets the rest; a complete one goes straight to finish
            // with just the prefix, which must already hold the whole body.
            if (*first != AnswerFraming::Progress::Complete) {
                const std::string rest = c.answer.substr(split);
                received.insert(received.end(), rest.begin(), rest.end());
                const auto second = framing.advance(received);
                ASSERT_TRUE(second);
                // With every byte in, an answer with a declared end must be complete, and one
                // without must still want more, since only the end of the stream ends it.
                EXPECT_EQ(*second == AnswerFraming::Progress::Complete,
                          c.complete_at != std::string::npos);
            }
            // finish takes the framing and the buffer by move; in the npos cases the body runs to
            // the last received byte.
            const auto response = std::move(framing).finish(std::move(received));
            ASSERT_TRUE(response);
            EXPECT_EQ(text_of(response->body), c.body);
            if (c.head) {
                EXPECT_EQ(response->head, *c.head);
            }
            if (c.status) {
                EXPECT_EQ(response->status, *c.status);
            }
        }
    }
}

// The head's 39 bytes plus a Content-Length of 60 make 99, exactly the cap, so more is wanted. A
// length of 61 makes 100 and is refused before any body byte arrives.
TEST(AnswerFraming, RefusesADeclaredSizePastTheCapBeforeItsBody) {
    struct Case {
        std::string_view name;
        std::string received;
        std::size_t cap;
        std::optional<Cause> cause;  // nothing: more is wanted
    };
    const std::string chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The chunked head is 47 bytes and "2\r\nab\r\n2d\r\n" adds 11, so 58 plus 0x2d (45) is 103,
    // exactly the cap, while 0x2e gives 104. The interim answer's 25 bytes push 39 + 60 to 124,
    // past 99. An unreadable size line gives ShortBody, while an unreadable status and a 101
    // answer both give Malformed.
    const Case cases[] = {
        {.name = "head and Content-Length at the cap",
         .received = "HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n",
         .cap = 99,
         .cause = std::nullopt},
        {.name = "head and Content-Length one past the cap",
         .received = "HTTP/1.1 200 OK\r\nContent-Length: 61\r\n\r\n",
         .cap = 99,
         .cause = Cause::TooLarge},
        {.name = "the chunks so far and the next one at the cap",
         .received = chunked_head + "2\r\nab\r\n2d\r\n",
         .cap = 103,
         .cause = std::nullopt},
        {.name = "the chunks so far and the next one past the cap",
         .received = chunked_head + "2\r\nab\r\n2e\r\n",
         .cap = 103,
         .cause = Cause::TooLarge},
        {.name = "a chunk size line that does not read",
         .received = chunked_head + "2\r\nab\r\nzz\r\n",
         .cap = 1024,
         .cause = Cause::ShortBody},
        {.name = "a status that does not read",
         .received = "HTTP/1.1 OK\r\nContent-Length: 1\r\n\r\n",
         .cap = 1024,
         .cause = Cause::Malformed},
        {.name = "an interim answer counts toward the cap",
         .received = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n",
         .cap = 99,
         .cause = Cause::TooLarge},
        {.name = "a switch of protocols, never asked for",
         .received = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n",
         .cap = 1024,
         .cause = Cause::Malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerFraming framing(c.cap);
        Bytes received = owned(c.received);
        // One advance over the bytes must already decide, with no body bytes received yet.
        const auto progress = framing.advance(received);
        if (c.cause) {
            EXPECT_EQ(progress, std::unexpected(*c.cause));
        } else {
            EXPECT_EQ(progress, AnswerFraming::Progress::More);
        }
    }
}

TEST(ParseResponse, HeadIsDecodedLossilyAndExcludesTheEmptyLine) {
    // The lone \xE9 byte is not valid UTF-8.
    const auto response = parse_response(owned("HTTP/1.1 200 OK\r\nX: caf\xE9\r\n\r\n"));
    ASSERT_TRUE(response);
    // The bad byte becomes the three UTF-8 bytes of the replacement character, and the head stops
    // before the CR LF CR LF that closes it.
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
    // The first matching line wins over the later Content-Type, and the value loses the spaces
    // around it.
    EXPECT_EQ(r.header("Content-Type"), "image/png; charset=x");
    EXPECT_EQ(r.header("CONTENT-TYPE"), "image/png; charset=x");
    // Spaces and a tab around the name are trimmed before comparing.
    EXPECT_EQ(r.header("x-spaced"), "v");
    // A present header with no value gives an empty string, not nullopt.
    EXPECT_EQ(r.header("empty"), "");
    // The last line is read without a trailing CR LF.
    EXPECT_EQ(r.header("last"), "end");
    EXPECT_EQ(r.header("missing"), std::nullopt);
    // A line without a colon names no header, even when its whole text is asked for.
    EXPECT_EQ(r.header("no colon here"), std::nullopt);
}

// An input for decode_chunked, the bytes it should yield and the warning it should log.
struct ChunkCase {
    std::string_view name;
    std::string input;
    std::string output;
    std::string warning;  // empty: none expected
};

// Decoding reports no error. It keeps the chunks read before a size line that does not parse:
// empty, a minus sign, a lone plus, non-hex, non-UTF-8 or wider than 64 bits. A chunk shorter than
// its size yields the bytes present plus a warning. Hex digits may be upper or lower case, and
// sizes are trimmed, may carry a plus and take any number of leading zeros. So the 17-digit 2^64
// fails while 19-digit "…005" reads.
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
        {"a size whose closing bytes would wrap", "ffffffffffffffec\r\nab", "ab",
         "http: chunked body truncated (2 of 18446744073709551596 bytes)"},
    };
    // In the wrap case the 18-byte size line, the size and 2 closing bytes sum to exactly 2^64,
    // yet the warning still gives the full size and the 2 bytes present.
    for (const auto& c : cases) {
        // A new capture per case, so lines from earlier cases are not counted.
        tavori_testing::LogCapture log;
        EXPECT_EQ(text_of(decode_chunked(bytes_of(c.input))), c.output) << c.name;
        // Only lines of the tavori_core::http logger count; a case with no warning must log
        // nothing there at all.
        const auto lines = log.of("tavori_core::http");
        if (c.warning.empty()) {
            EXPECT_TRUE(lines.empty()) << c.name;
        } else {
            EXPECT_TRUE(log.has(spdlog::level::warn, "tavori_core::http", c.warning)) << c.name;
        }
    }
}

// Digests are 64 lower-case hex digits, including the one for empty input.
TEST(Sha256Hex, GivesLowerCaseHexDigests) {
    EXPECT_EQ(sha256_hex(bytes_of("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex(bytes_of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace tavori_core::http
