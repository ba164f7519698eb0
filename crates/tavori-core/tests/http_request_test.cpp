// Requests against real loopback servers: what is sent, how answers are framed,
// the body cap, and the wrappers' status ranges.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "tavori_core/http.hpp"
#include "tavori_testing/free_port.hpp"
#include "tavori_testing/log_capture.hpp"
#include "tavori_testing/loopback_server.hpp"
#include "tavori_testing/test_ca.hpp"

namespace tavori_core::http {
namespace {

using tavori_testing::closed_tcp_port;
using tavori_testing::Connection;
using tavori_testing::http_answer;
using tavori_testing::LoopbackServer;
using tavori_testing::ServerOptions;

// For answers that end by a read time-out; every other request gets time
// enough that a busy machine cannot make it time out.
constexpr auto kShort = 300ms;
constexpr auto kPatient = 10s;

// Copies the bytes one for one into a string, with no decoding, so the tests can compare bodies
// that are not valid UTF-8, such as the PNG signature further down.
std::string text_of(const Bytes& b) {
    return {b.begin(), b.end()};
}

// Each case gets its own server, so requests() holds that case's single request only. The cases
// show the fixed lines come first. Caller headers follow in their given order, then
// Content-Length, which is written for an empty body but left out when the body is nullopt. A
// fragment is cut from the path and an empty path becomes "/".
TEST(Request, SendsExactlyTheHeadAndBody) {
    struct Case {
        std::string_view name;
        std::string_view method;
        std::string_view path;
        std::optional<std::string_view> body;
        std::vector<std::string> headers;
        std::string expected;  // after the request line's method and path
    };
    const Case cases[] = {
        {"GET without body",
         "GET",
         "/xml/device_description.xml",
         std::nullopt,
         {},
         "GET /xml/device_description.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "User-Agent: Velantrix-Tavori\r\nConnection: close\r\n\r\n"},
        {"POST with empty body",
         "POST",
         "/c",
         "",
         {},
         "POST /c HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Velantrix-Tavori\r\n"
         "Connection: close\r\nContent-Length: 0\r\n\r\n"},
        {"caller lines in order, then the length and the body",
         "POST",
         "/ctl?x=1#dropped",
         "<a/>",
         {"SOAPACTION: \"urn:x#Play\"", "Content-Type: text/xml"},
         "POST /ctl?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Velantrix-Tavori\r\n"
         "Connection: close\r\nSOAPACTION: \"urn:x#Play\"\r\nContent-Type: text/xml\r\n"
         "Content-Length: 4\r\n\r\n<a/>"},
        {"path defaults to slash",
         "GET",
         "",
         std::nullopt,
         {},
         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Velantrix-Tavori\r\n"
         "Connection: close\r\n\r\n"},
    };
    for (const auto& c : cases) {
        // The server is built inside the loop so that each case is checked against a server that
        // has seen no earlier request.
        LoopbackServer server(LoopbackServer::answer(http_answer(200, "OK", "")));
        const auto response = request(c.method, server.url(c.path), c.body, c.headers, kPatient);
        ASSERT_TRUE(response) << c.name;
        ASSERT_EQ(server.requests().size(), 1u) << c.name;
        // The whole raw request is compared, including the closing blank line and the body. Any
        // extra, reordered or repeated header fails the case.
        EXPECT_EQ(server.requests()[0], c.expected) << c.name;
    }
}

// One server is shared by every refused URL. A connection count of zero at the end shows each URL
// was turned down before any socket was opened. The URLs cover an upper-case scheme, a non-http
// scheme, an empty host, and a path that carries CR LF or a bare LF, which would otherwise split
// the request line.
TEST(Request, RefusedUrlsTouchNoNetwork) {
    LoopbackServer server(LoopbackServer::answer(http_answer(200, "OK", "")));
    const std::string port = std::to_string(server.port());
    const std::string refused[] = {
        "HTTP://127.0.0.1:" + port + "/",
        "ftp://127.0.0.1:" + port + "/",
        "http://:" + port + "/x",
        "http://127.0.0.1:" + port + "/a\r\nX-Injected: 1",
        "http://127.0.0.1:" + port + "/a\nb",
    };
    for (const auto& url : refused)
        EXPECT_FALSE(request("GET", url, std::nullopt, {}, kPatient)) << url;
    // Counts connections rather than requests, so even a connect that is made and then dropped
    // before writing would fail this check.
    EXPECT_EQ(server.connections(), 0u);
}

// Without Content-Length or chunking, a body ends when the peer closes or when one read times out.
// Either way the bytes that arrived are kept, as in the "hel" case. A head that never reaches its
// blank line fails instead, whether it stalls or is closed. An interim 100 answer is skipped and
// the final answer after it is returned.
TEST(Request, FramesUndeclaredAnswersByTheEndOfTheStreamOrTheReadTimeOut) {
    struct Case {
        std::string_view name;
        tavori_testing::Handler handler;
        std::optional<std::uint16_t> status;
        std::string body;
        // Cases that end by a stall override this with kShort. Those that end by a close keep the
        // long time-out, so a close that goes unseen would make the test slow rather than pass.
        std::chrono::milliseconds timeout = kPatient;
    };
    const std::string ok = http_answer(200, "OK", "hello");
    const Case cases[] = {
        {"complete answer, then close", LoopbackServer::answer(ok), 200, "hello"},
        {"undeclared answer, connection held open",
         LoopbackServer::answer_and_hold("HTTP/1.1 200 OK\r\n\r\nhello"), 200, "hello", kShort},
        {"stall inside the body keeps what arrived",
         LoopbackServer::stall_after("HTTP/1.1 200 OK\r\n\r\nhel"), 200, "hel", kShort},
        {"stall inside the head", LoopbackServer::stall_after("HTTP/1.1 200 OK\r\nA: b"),
         std::nullopt, "", kShort},
        {"close before the empty line", LoopbackServer::close_before_head("HTTP/1.1 200 OK\r\n"),
         std::nullopt, ""},
        {"close without answering", LoopbackServer::close_before_head(""), std::nullopt, ""},
        {"chunked answer",
         LoopbackServer::answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "5\r\nhello\r\n0\r\n\r\n"),
         200, "hello"},
        {"no content", LoopbackServer::answer("HTTP/1.1 204 No Content\r\n\r\n"), 204, ""},
        {"an interim answer, then the final one, connection held open",
         LoopbackServer::answer_and_hold("HTTP/1.1 100 Continue\r\n\r\n" + ok), 200, "hello"},
    };
    for (const auto& c : cases) {
        LoopbackServer server(c.handler);
        const auto response = request("GET", server.url("/"), std::nullopt, {}, c.timeout);
        // Checks presence first, so cases that expect no answer skip the status and body checks
        // below.
        ASSERT_EQ(response.has_value(), c.status.has_value()) << c.name;
        if (!response) continue;
        EXPECT_EQ(response->status, *c.status) << c.name;
        EXPECT_EQ(text_of(response->body), c.body) << c.name;
    }
}

// closed_tcp_port supplies a port on which nothing listens, so the connect itself is refused.
TEST(Request, FailsWhenNothingListens) {
    EXPECT_FALSE(request("GET", "http://127.0.0.1:" + std::to_string(closed_tcp_port()) + "/",
                         std::nullopt, {}, kPatient));
}

// The cap counts the head as well as the body. With the 19-byte head, total = kBodyCap streams
// kBodyCap - 19 body bytes and is accepted. One more byte is refused and logged. The expected
// warning writes the default cap out as 134217728 bytes.
TEST(Request, AcceptsExactlyTheBodyCapAndRefusesOneByteMore) {
    const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
    for (const std::size_t total : {kBodyCap, kBodyCap + 1}) {
        // stream() is given the body length, so subtracting the head size makes head plus body
        // exactly `total` bytes.
        LoopbackServer server(LoopbackServer::stream(head, total - head.size()));
        tavori_testing::LogCapture log;
        const auto url = server.url("/big");
        const auto response = request("GET", url, std::nullopt, {}, 5s);
        const std::string warning =
            "http: " + url + " exceeded the 134217728-byte body cap; refusing it";
        if (total == kBodyCap) {
            ASSERT_TRUE(response);
            EXPECT_EQ(response->body.size(), kBodyCap - head.size());
            // At exactly the cap no warning is logged at all; the warning belongs only to the
            // refusal.
            EXPECT_FALSE(log.has(spdlog::level::warn, "tavori_core::http", warning));
        } else {
            EXPECT_FALSE(response);
            EXPECT_TRUE(log.has(spdlog::level::warn, "tavori_core::http", warning));
        }
    }
}

// A peer that closes while the request is still being written must fail the
// request, never end the process with SIGPIPE.
TEST(Request, WritingToAClosedPeerFailsQuietly) {
    LoopbackServer server([](Connection& c) { c.close_abruptly(); });
    // 32 << 20 is 33554432 bytes, a body large enough that the write is still under way when the
    // peer's abrupt close lands.
    const std::string body(32 << 20, 'b');
    EXPECT_FALSE(request("POST", server.url("/"), body, {}, kPatient));
}

TEST(GetScreened, RefusesAtTheHeadOrAtItsCap) {
    // The screen sees the answer after its head only. Requiring an empty body shows that no body
    // bytes have been read yet when it runs. It accepts just status 200 with a Content-Type that
    // starts with "image/".
    const HeadScreen images = [](const Response& head) {
        return head.status == 200 && head.body.empty() &&
               head.header("content-type").value_or("").starts_with("image/");
    };
    struct Case {
        std::string_view name;
        tavori_testing::Handler handler;
        std::size_t cap;
        bool answered;
        std::string warning;  // empty: none
    };
    // Four outcomes: an accepted head is read to its end, and a refused content type or status
    // gives no answer. An accepted endless image is cut at the per-call cap with one warning. A
    // refused endless stream returning at all shows the refusal does not read on.
    const Case cases[] = {
        {"accepted head, body read to the end",
         LoopbackServer::answer(http_answer(200, "OK", "png!", "Content-Type: image/png\r\n")),
         1024, true, ""},
        {"refused head of an endless stream",
         LoopbackServer::stream_endless("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n"),
         1 << 20, false, ""},
        {"refused status",
         LoopbackServer::answer(http_answer(404, "Not Found", "", "Content-Type: image/png\r\n")),
         1024, false, ""},
        {"accepted head, endless body stops at the cap",
         LoopbackServer::stream_endless("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n"),
         1 << 20, false, "http: {url} exceeded the 1048576-byte body cap; refusing it"},
    };
    for (const auto& c : cases) {
        LoopbackServer server(c.handler);
        tavori_testing::LogCapture log;
        const std::string url = server.url("/art");
        const auto response =
            get_screened(url, {.read_timeout = kPatient, .deadline = kPatient, .cap = c.cap}, images);
        EXPECT_EQ(response.has_value(), c.answered) << c.name;
        if (response) {
            EXPECT_EQ(text_of(response->body), "png!") << c.name;
        }
        std::string warning = c.warning;
        // The URL holds the server's port and is only known once the server runs, so the
        // five-character "{url}" placeholder is swapped for it here.
        if (!warning.empty()) warning.replace(warning.find("{url}"), 5, url);
        // Requires exactly one log entry from this logger when a warning is expected and none
        // otherwise, so refusals at the head stay silent.
        EXPECT_EQ(log.of("tavori_core::http").size(), warning.empty() ? 0u : 1u) << c.name;
        if (!warning.empty()) {
            EXPECT_TRUE(log.has(spdlog::level::warn, "tavori_core::http", warning)) << c.name;
        }
    }
}

TEST(Wrappers, MapStatusesToResults) {
    // Returns a heap-held server so `s` can be replaced with a fresh one before each wrapper call.
    // Each wrapper then meets a server that no earlier call has used.
    const auto serve = [](int status) {
        return std::make_unique<LoopbackServer>(
            LoopbackServer::answer(http_answer(status, "X", "body")));
    };
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(closed_tcp_port()) + "/";

    struct StatusCase {
        int status;
        bool text;    // get_text gives the body
        bool bytes;   // get_bytes gives the body
        bool typed;   // get_typed gives the body
        bool posted;  // post_text gives the body
        bool reachable;
    };
    // The table shows the split. 2xx works for every wrapper. 3xx is still text to get_text and
    // still reachable, but fails get_bytes, get_typed and post_text. 4xx and 5xx fail everything.
    const StatusCase cases[] = {
        {200, true, true, true, true, true},      {204, true, true, true, true, true},
        {299, true, true, true, true, true},      {301, true, false, false, false, true},
        {302, true, false, false, false, true},   {399, true, false, false, false, true},
        {404, false, false, false, false, false}, {500, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        auto s = serve(c.status);
        EXPECT_EQ(get_text(s->url()).has_value(), c.text) << c.status;
        s = serve(c.status);
        const auto bytes = get_bytes(s->url(), kPatient);
        EXPECT_EQ(bytes.has_value(), c.bytes) << c.status;
        if (!bytes) {
            // A refused status maps to "HTTP <status>", e.g. a 301 here gives "HTTP 301".
            EXPECT_EQ(download_failure_text(bytes.error()), "HTTP " + std::to_string(c.status));
        }
        s = serve(c.status);
        EXPECT_EQ(get_typed(s->url(), kPatient).has_value(), c.typed) << c.status;
        s = serve(c.status);
        EXPECT_EQ(post_text(s->url(), "", {}, kPatient, kPatient).has_value(), c.posted)
            << c.status;
        s = serve(c.status);
        EXPECT_EQ(reachable(s->url()), c.reachable) << c.status;
    }

    EXPECT_FALSE(get_text(nowhere));
    // A connect failure has no status, so get_bytes reports only the generic "download failed".
    // fetch_text, by contrast, keeps the precise cause, Connect.
    EXPECT_EQ(download_failure_text(get_bytes(nowhere, kPatient).error()), "download failed");
    const auto text = fetch_text(nowhere, {.read_timeout = kPatient, .deadline = kPatient});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().cause, Cause::Connect);
    EXPECT_FALSE(get_typed(nowhere, kPatient));
    EXPECT_FALSE(post_text(nowhere, "", {}, kPatient, kPatient));
    EXPECT_FALSE(reachable(nowhere));
}

TEST(Wrappers, DecodeTextLossilyAndReadTheContentType) {
    // 0xE9 alone is not valid UTF-8, so the lossy decode replaces it with U+FFFD, whose UTF-8
    // bytes are EF BF BD, instead of failing the request.
    LoopbackServer text(LoopbackServer::answer(http_answer(200, "OK", "caf\xE9")));
    EXPECT_EQ(get_text(text.url()), "caf\xEF\xBF\xBD");

    LoopbackServer untyped(LoopbackServer::answer(http_answer(200, "OK", "\x89PNG")));
    // With no Content-Type header, get_typed falls back to application/octet-stream and returns
    // the bytes unchanged.
    const auto plain = get_typed(untyped.url(), kPatient);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->second, "application/octet-stream");
    EXPECT_EQ(text_of(plain->first), "\x89PNG");

    LoopbackServer typed(LoopbackServer::answer(
        http_answer(200, "OK", "x", "Content-Type:  image/png; charset=x \r\n")));
    EXPECT_EQ(get_typed(typed.url(), kPatient)->second, "image/png; charset=x");

    LoopbackServer empty(LoopbackServer::answer("HTTP/1.1 204 No Content\r\n\r\n"));
    // A 204 with no body gives an empty string from post_text, not a failure.
    EXPECT_EQ(post_text(empty.url(), "", {}, kPatient, kPatient), "");
}

// ---- deadlines, declared lengths and causes ----------------------------------

// A peer that drips its answer a byte at a time never lets one read time out;
// only the request's deadline ends it. The drip itself stops after 20 s, so a
// client without a deadline would see an answer then.
constexpr auto kDripEvery = 100ms;
constexpr std::size_t kDripMost = 200;

TEST(Deadline, EndsAnAnswerThatDripsForever) {
    struct Case {
        std::string_view name;
        tavori_testing::Handler handler;
        ServerOptions options;
    };
    // The test CA's PEM is named through SSL_CERT_FILE while the TLS cases run, and the variable
    // is removed again after the loop.
    tavori_testing::TestCa ca;
    ::setenv("SSL_CERT_FILE", ca.pem_path().c_str(), 1);
    ServerOptions tls;
    tls.tls = tavori_testing::TlsOptions{ca.leaf_for_ip("127.0.0.1"), 0};
    const Case cases[] = {
        {.name = "plain body drip",
         .handler = LoopbackServer::drip("HTTP/1.1 200 OK\r\n\r\n", kDripEvery, kDripMost),
         .options = {}},
        {.name = "plain head drip",
         .handler = LoopbackServer::drip("HTTP/1.1 200 OK\r\nX: ", kDripEvery, kDripMost),
         .options = {}},
        {.name = "TLS body drip",
         .handler = LoopbackServer::drip("HTTP/1.1 200 OK\r\n\r\n", kDripEvery, kDripMost),
         .options = tls},
        // The server's first record announces 16 KiB and then comes a byte at a
        // time: the handshake alone would wait for all of it.
        {.name = "TLS handshake drip",
         .handler = LoopbackServer::drip(std::string("\x16\x03\x03\x40\x00", 5), kDripEvery,
                                         kDripMost),
         .options = {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(c.handler, c.options);
        std::string url = server.url("/");
        // The handshake case runs a plain server, so its URL is rewritten from http to https.
        // replace(0, 4, ...) swaps the leading "http" for "https". The client then starts TLS
        // against bytes that arrive one at a time.
        if (!c.options.tls && c.name.starts_with("TLS")) url.replace(0, 4, "https");
        const auto response =
            request("GET", url, std::nullopt, {}, {.read_timeout = 1s, .deadline = 1500ms});
        EXPECT_FALSE(response);
        if (response) continue;
        // The error names the deadline (1500 ms), not the read time-out. Its text shows that value
        // in seconds with one decimal.
        EXPECT_EQ(response.error(), (Error{.cause = Cause::TimedOut, .limit = 1500ms}));
        EXPECT_EQ(response.error().text(), "timed out after 1.5 s");
    }
    ::unsetenv("SSL_CERT_FILE");
}

// A caller that names only its read time-out gets the connect time-out and
// three reads' worth: 2.5 s + 3 x 0.2 s here. The drip never lets a 200 ms read
// time out and would end with a complete answer after 20 s.
TEST(Deadline, ARequestGivenItsReadTimeOutEndsAtTheDeadlineItImplies) {
    LoopbackServer server(LoopbackServer::drip("HTTP/1.1 200 OK\r\n\r\n", kDripEvery, kDripMost));
    const auto response = request("GET", server.url("/"), std::nullopt, {}, 200ms);
    ASSERT_FALSE(response);
    // The implied deadline goes into the error's limit, and 3100 ms is shown as "3.1 s".
    EXPECT_EQ(response.error(), (Error{.cause = Cause::TimedOut, .limit = 3100ms}));
    EXPECT_EQ(response.error().text(), "timed out after 3.1 s");
}

// A declared length that the body does not reach fails as ShortBody, whether the peer closes or
// stalls. A chunked body missing its final chunk counts the same way. A Content-Length that is a
// list ("10, 10") or signed ("+10") is not a declared length at all. Such a body is read like an
// undeclared one and "half" is kept.
TEST(DeclaredLength, ABodyThatEndsShortIsRefused) {
    struct Case {
        std::string_view name;
        tavori_testing::Handler handler;
        std::optional<std::string> body;  // nothing: refused as a short body
    };
    const Case cases[] = {
        {.name = "closed before its Content-Length",
         .handler = LoopbackServer::answer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf"),
         .body = std::nullopt},
        {.name = "closed one byte before its Content-Length",
         .handler = LoopbackServer::answer("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhalf"),
         .body = std::nullopt},
        {.name = "stalled one byte before its Content-Length",
         .handler = LoopbackServer::stall_after("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhalf"),
         .body = std::nullopt},
        {.name = "stalled before its Content-Length",
         .handler =
             LoopbackServer::stall_after("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf"),
         .body = std::nullopt},
        {.name = "chunks without the final one, closed",
         .handler = LoopbackServer::answer(
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nhalf\r\n"),
         .body = std::nullopt},
        {.name = "chunks without the final one, stalled",
         .handler = LoopbackServer::stall_after(
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nhalf\r\n"),
         .body = std::nullopt},
        {.name = "a chunk cut short",
         .handler = LoopbackServer::answer(
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\nhalf"),
         .body = std::nullopt},
        {.name = "exactly its Content-Length",
         .handler = LoopbackServer::answer("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nhalf"),
         .body = "half"},
        {.name = "a Content-Length that is not one number is no declared length",
         .handler = LoopbackServer::answer("HTTP/1.1 200 OK\r\nContent-Length: 10, 10\r\n\r\nhalf"),
         .body = "half"},
        {.name = "a signed Content-Length is no declared length",
         .handler = LoopbackServer::answer("HTTP/1.1 200 OK\r\nContent-Length: +10\r\n\r\nhalf"),
         .body = "half"},
        {.name = "no declared length ends with the connection",
         .handler = LoopbackServer::answer("HTTP/1.1 200 OK\r\n\r\nhalf"),
         .body = "half"},
        {.name = "no declared length ends with a read time-out",
         .handler = LoopbackServer::stall_after("HTTP/1.1 200 OK\r\n\r\nhalf"),
         .body = "half"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(c.handler);
        const auto response = request("GET", server.url("/"), std::nullopt, {},
                                      {.read_timeout = kShort, .deadline = kPatient});
        EXPECT_EQ(response.has_value(), c.body.has_value());
        if (response && c.body) {
            EXPECT_EQ(text_of(response->body), *c.body);
        } else if (!response) {
            EXPECT_EQ(response.error().cause, Cause::ShortBody);
        }
    }
}

// Plain and TLS servers on 127.0.0.1 with one handler, for the framing tests.
class OverBothTransports {
  public:
    // The CA is a member, so its PEM file outlives every server made through each(). Copying is
    // deleted because two copies would unset the shared environment variable twice.
    OverBothTransports() { ::setenv("SSL_CERT_FILE", ca_.pem_path().c_str(), 1); }
    ~OverBothTransports() { ::unsetenv("SSL_CERT_FILE"); }
    OverBothTransports(const OverBothTransports&) = delete;
    OverBothTransports& operator=(const OverBothTransports&) = delete;

    // Calls `check` with the name of the transport and a server running `handler`.
    template <typename Check>
    void each(const tavori_testing::Handler& handler, Check&& check) {
        ServerOptions tls;
        tls.tls = tavori_testing::TlsOptions{ca_.leaf_for_ip("127.0.0.1"), 0};
        // Plain runs first, then TLS, each with a fresh server, so the same check covers both
        // transports.
        for (const auto& [transport, options] :
             {std::pair<std::string_view, ServerOptions>{"plain", {}}, {"TLS", tls}}) {
            SCOPED_TRACE(transport);
            LoopbackServer server(handler, options);
            check(server);
        }
    }

  private:
    tavori_testing::TestCa ca_;
};

// Every server here keeps its connection open after its answer, with a read
// time-out longer than the request's deadline: an answer that was not ended by
// its declared framing would fail as timed out.
constexpr Limits kHeldOpen{.read_timeout = 60s, .deadline = kPatient};

// Each answer is followed by an open connection, so only the declared framing can end it. Bytes
// past Content-Length are dropped. Two equal Content-Length lines, whatever the header name's
// case, count as one. Chunked framing wins over Content-Length. The zero-size chunk's line alone
// ends the answer, without waiting for a trailer or blank line.
TEST(DeclaredLength, EndsTheAnswerWhereItSays) {
    struct Case {
        std::string_view name;
        std::string answer;
        std::string body;
    };
    const Case cases[] = {
        {.name = "Content-Length reached",
         .answer = http_answer(200, "OK", "hello"),
         .body = "hello"},
        {.name = "bytes past the declared end are not the body",
         .answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello, and more",
         .body = "hello"},
        {.name = "an empty declared body",
         .answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
         .body = ""},
        {.name = "two equal Content-Length lines count as one",
         .answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\nhello!",
         .body = "hello"},
        {.name = "chunks up to the final one",
         .answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "3\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n",
         .body = "hello"},
        {.name = "the final chunk's line ends the answer, before any trailer",
         .answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n",
         .body = "hello"},
        {.name = "chunked wins over Content-Length",
         .answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "5\r\nhello\r\n0\r\n\r\n",
         .body = "hello"},
    };
    OverBothTransports servers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        servers.each(LoopbackServer::answer_and_hold(c.answer), [&](LoopbackServer& server) {
            const auto response = request("GET", server.url("/"), std::nullopt, {}, kHeldOpen);
            // The error text is printed on failure, to tell a time-out from other causes.
            ASSERT_TRUE(response) << response.error().text();
            EXPECT_EQ(text_of(response->body), c.body);
        });
    }
}

// Two Content-Length lines that disagree (5 and 4) make the whole answer Malformed, with no limit,
// cap or status set on the error.
TEST(DeclaredLength, ContradictoryLengthsAreMalformed) {
    OverBothTransports servers;
    servers.each(LoopbackServer::answer_and_hold(
                     "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 4\r\n\r\nhello"),
                 [&](LoopbackServer& server) {
                     const auto response =
                         request("GET", server.url("/"), std::nullopt, {}, kHeldOpen);
                     ASSERT_FALSE(response);
                     EXPECT_EQ(response.error(), Error{.cause = Cause::Malformed});
                 });
}

// A declared size past the cap is refused as soon as it is read: these servers
// send nothing after it, and the request does not wait for the body.
TEST(DeclaredLength, ASizePastTheCapIsRefusedBeforeTheBody) {
    struct Case {
        std::string_view name;
        std::string head;
        std::size_t cap;
    };
    // The head below is 40 bytes, so 40 + 985 = 1025 is one byte over 1024. A chunk size of 400 is
    // hex for 1024, past the cap once the head and the first two bytes are counted. The 20-digit
    // length cannot fit in 64 bits and still gives TooLarge rather than Malformed.
    const Case cases[] = {
        {.name = "head and Content-Length one byte past the cap",
         .head = "HTTP/1.1 200 OK\r\nContent-Length: 985\r\n\r\n",
         .cap = 1024},
        {.name = "a Content-Length of the default cap",
         .head = "HTTP/1.1 200 OK\r\nContent-Length: 134217728\r\n\r\n",
         .cap = kBodyCap},
        {.name = "a Content-Length past 64 bits",
         .head = "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
         .cap = 1024},
        {.name = "a chunk past the cap",
         .head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n400\r\n",
         .cap = 1024},
        {.name = "the largest chunk size",
         .head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n",
         .cap = kBodyCap},
    };
    OverBothTransports servers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        servers.each(LoopbackServer::answer_and_hold(c.head), [&](LoopbackServer& server) {
            tavori_testing::LogCapture log;
            const std::string url = server.url("/");
            Limits limits = kHeldOpen;
            // The cap is set per case on a copy of kHeldOpen, leaving the shared constant
            // untouched.
            limits.cap = c.cap;
            const auto response = request("GET", url, std::nullopt, {}, limits);
            ASSERT_FALSE(response);
            // The error carries the cap that was passed in, and the warning text repeats the same
            // number.
            EXPECT_EQ(response.error(), (Error{.cause = Cause::TooLarge, .cap = c.cap}));
            EXPECT_TRUE(log.has(
                spdlog::level::warn, "tavori_core::http",
                fmt::format("http: {} exceeded the {}-byte body cap; refusing it", url, c.cap)));
        });
    }
}

TEST(DeclaredLength, AHeadAndBodyOfExactlyTheCapAreAccepted) {
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: 984\r\n\r\n" + std::string(984, 'b');
    // The head is 40 bytes ("HTTP/1.1 200 OK", its line end, the Content-Length line and the blank
    // line), and 40 + 984 = 1024, exactly the cap.
    ASSERT_EQ(answer.size(), 1024u);
    OverBothTransports servers;
    servers.each(LoopbackServer::answer_and_hold(answer), [&](LoopbackServer& server) {
        Limits limits = kHeldOpen;
        limits.cap = 1024;
        const auto response = request("GET", server.url("/"), std::nullopt, {}, limits);
        ASSERT_TRUE(response) << response.error().text();
        EXPECT_EQ(response->body.size(), 984u);
    });
}

// All servers are built first and then read through one shared table. Each case uses a 0.3 s read
// time-out, a 10 s deadline and a 1024-byte cap.
TEST(Causes, EachFailureKeepsWhyItFailed) {
    const std::string closed = "127.0.0.1:" + std::to_string(closed_tcp_port());
    LoopbackServer plain(LoopbackServer::answer(http_answer(200, "OK", "x")));
    LoopbackServer headless(LoopbackServer::close_before_head("HTTP/1.1 200 OK\r\n"));
    LoopbackServer stalled(LoopbackServer::stall_after("HTTP/1.1 200 OK\r\nA: b"));
    // A 4096-byte undeclared body, well past the 1024-byte cap these cases set.
    LoopbackServer big(LoopbackServer::stream("HTTP/1.1 200 OK\r\n\r\n", 4096));
    LoopbackServer interim_only(LoopbackServer::stall_after("HTTP/1.1 100 Continue\r\n\r\n"));
    // Sends 103 heads until a send fails, with no final answer. The cases show the interim heads
    // count against the cap and end in TooLarge.
    LoopbackServer endless_interim([](Connection& c) {
        (void)c.read_request();
        while (c.send("HTTP/1.1 103 Early Hints\r\n\r\n")) {
        }
    });
    struct Case {
        std::string_view name;
        std::string url;
        Error error;
        std::string text;
    };
    const Case cases[] = {
        {.name = "not http",
         .url = "ftp://" + closed + "/",
         .error = {.cause = Cause::BadUrl},
         .text = "not an http(s) address with a host"},
        {.name = "nothing listening",
         .url = "http://" + closed + "/",
         .error = {.cause = Cause::Connect},
         .text = "could not connect"},
        {.name = "TLS to a plain server",
         .url = "https://127.0.0.1:" + std::to_string(plain.port()) + "/",
         .error = {.cause = Cause::Tls},
         .text = "TLS set-up or server verification failed"},
        {.name = "closed before the head ended",
         .url = headless.url("/"),
         .error = {.cause = Cause::Malformed},
         .text = "not a valid HTTP answer"},
        {.name = "a read time-out before the head ended",
         .url = stalled.url("/"),
         .error = {.cause = Cause::TimedOut, .limit = kShort},
         .text = "timed out after 0.3 s"},
        {.name = "above the cap",
         .url = big.url("/"),
         .error = {.cause = Cause::TooLarge, .cap = 1024},
         .text = "answer larger than 1024 bytes"},
        {.name = "a read time-out after an interim answer",
         .url = interim_only.url("/"),
         .error = {.cause = Cause::TimedOut, .limit = kShort},
         .text = "timed out after 0.3 s"},
        {.name = "interim answers without end",
         .url = endless_interim.url("/"),
         .error = {.cause = Cause::TooLarge, .cap = 1024},
         .text = "answer larger than 1024 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response =
            request("GET", c.url, std::nullopt, {},
                    {.read_timeout = kShort, .deadline = kPatient, .cap = 1024});
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error(), c.error);
        EXPECT_EQ(response.error().text(), c.text);
    }
    // Errors built by hand check the text mapping directly. A status error reads "HTTP <n>" in
    // both texts, while a time-out is only "download failed" to download_failure_text.
    EXPECT_EQ((Error{.cause = Cause::HttpStatus, .status = 404}).text(), "HTTP 404");
    EXPECT_EQ(download_failure_text({.cause = Cause::HttpStatus, .status = 503}), "HTTP 503");
    EXPECT_EQ(download_failure_text({.cause = Cause::TimedOut, .limit = 600s}), "download failed");
}

}  // namespace
}  // namespace tavori_core::http
