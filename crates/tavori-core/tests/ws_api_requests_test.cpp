// Requests of the control API and their exact replies, driven through
// handle_incoming with a server state whose client queues the test reads.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavori_core/machine_info.hpp"
#include "tavori_testing/log_capture.hpp"
#include "ws_api/fader_path.hpp"
#include "ws_api/fader_write.hpp"
#include "ws_api/requests.hpp"
#include "ws_api/push_filter.hpp"
#include "ws_api/replies.hpp"
#include "ws_api_harness.hpp"

namespace tavori_core::ws_api {
namespace {

using json::Json;
using harness::Harness;
using namespace std::chrono_literals;

// The client every test here speaks as; the expected log lines name it as client 3.
constexpr std::uint32_t kClient = 3;
// Token configured by default; kAuth presents exactly this token.
constexpr const char* kToken = "s3cret";
constexpr const char* kAuth = R"({"method":"auth","token":"s3cret"})";

// A small served tree: what "get" and "subscribe" read is whatever the last push left.
const char* const kTree =
    R"({"1":{"_take":null,"fader":-6.0,"id":1},"3":{"fader":0.0,"id":3,"meter":{"_input":[-160.0,-160.0]}}})";

// Error bodies the replies embed verbatim as JSON text.
const std::string kInvalid = R"({"code":1203,"message":"invalid path"})";
const std::string kRequired = R"({"code":1280,"message":"authentication required"})";
const std::string kFailed = R"({"code":1281,"message":"authentication failed"})";
const std::string kParams = R"({"code":-32602,"message":"invalid params"})";

// Builds the exact failure text with keys in byte order: error, method, msgID, optional path,
// success. An empty path drops the path key. msg_id is raw JSON text, so a string id must be
// passed with its quotes.
std::string failure(std::string_view method, std::string_view path, const std::string& error,
                    std::string_view msg_id = "null") {
    std::string reply = R"({"error":)" + error + R"(,"method":")" + std::string(method) +
                        R"(","msgID":)" + std::string(msg_id);
    if (!path.empty()) reply += R"(,"path":")" + std::string(path) + "\"";
    return reply + R"(,"success":false})";
}

// Same key order for a success, with payload between path and success. A missing payload omits the
// key, unlike the text "null", which sends a null payload.
std::string success(std::string_view method, std::string_view path,
                    std::optional<std::string_view> payload = std::nullopt,
                    std::string_view msg_id = "null") {
    std::string reply = R"({"method":")" + std::string(method) + R"(","msgID":)" +
                        std::string(msg_id);
    if (!path.empty()) reply += R"(,"path":")" + std::string(path) + "\"";
    if (payload) reply += R"(,"payload":)" + std::string(*payload);
    return reply + R"(,"success":true})";
}

// extra is raw JSON members spliced in after the path. For example, request("set", "/p",
// "\"payload\":1") gives {"method":"set","path":"/p","payload":1}.
std::string request(std::string_view method, std::string_view path, std::string_view extra = "") {
    std::string text = R"({"method":")" + std::string(method) + R"(","path":")" +
                       std::string(path) + "\"";
    if (!extra.empty()) text += "," + std::string(extra);
    return text + "}";
}

// nested(2, "1") gives [[1]]. It is used as a msgID to locate the parser's nesting limit: 63
// arrays inside the request object are answered, 64 are dropped without reply.
std::string nested(int depth, std::string_view inner) {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// The expected reply to a get of /general, with one client connected. Uptime is 5 because
// serving_tree dates the start 5 s and 1 ms back and whole seconds are reported. The serial is
// read from the machine, so the text matches wherever the test runs.
std::string general_object() {
    return R"({"_activewebsockets":1,"_api_version":"1.0.0","_firmware_version":"35.0924",)"
           R"("_hardwareserial":")" +
           machine_info::hardware_serial() +
           R"(","_maxwebsockets":10,"_systemfrequency":48000,"_uptime":5})";
}

// One request and everything it must produce. Unset fields mean the configured token, no prior
// auth, no reply, no event and no log check.
struct Case {
    const char* name;
    std::string token = kToken;  // the configured token
    bool authenticated = false;  // an accepted "auth" came first
    // The raw message handed to handle_incoming, which need not be JSON.
    std::string text = {};
    std::optional<std::string> reply = {};  // nothing: no reply at all
    std::optional<std::string> event = {};  // the "ws-api:set" payload emitted
    std::optional<std::string> log = {};    // an info line of the module
};

// The served tree is kTree. Reads accept padded or signed fader numbers and trailing slashes on
// the tree or a node, but not on a key or below one; subscriptions need the exact node name.
// Writes need an accepted auth, and auth fails whenever no token is configured. A write's reply
// echoes the written value and its event carries the mapped volume, even for faders with no card.
// Text that is not JSON, or nests too deep, gets no reply. A msgID of any kind is echoed, an
// object re-serialized with sorted keys.
std::vector<Case> cases() {
    // Every reply echoes the path as sent; F + "///" comes back with its three slashes.
    const std::string F = "/audio/mixers/0/faders";
    return {
        // Reads of "/general".
        {.name = "general key with msgID",
         .text = R"({"method":"get","path":"/general/_api_version","msgID":7})",
         .reply = success("get", "/general/_api_version", "\"1.0.0\"", "7")},
        {.name = "whole general object",
         .text = R"({"method":"get","path":"/general"})",
         .reply = success("get", "/general", general_object())},
        {.name = "uptime in whole seconds", .text = request("get", "/general/_uptime"),
         .reply = success("get", "/general/_uptime", "5")},
        {.name = "general with a trailing slash", .text = request("get", "/general/"),
         .reply = failure("get", "/general/", kInvalid)},
        {.name = "general key with a trailing slash", .text = request("get", "/general/_uptime/"),
         .reply = failure("get", "/general/_uptime/", kInvalid)},
        {.name = "unknown general key", .text = request("get", "/general/nope"),
         .reply = failure("get", "/general/nope", kInvalid)},
        // Reads of the fader tree.
        {.name = "whole tree, trailing slashes", .text = request("get", F + "///"),
         .reply = success("get", F + "///", kTree)},
        {.name = "whole tree echoes its trailing slash", .text = request("get", F + "/"),
         .reply = success("get", F + "/", kTree)},
        {.name = "node by a padded number", .text = request("get", F + "/03"),
         .reply = success("get", F + "/03",
                          R"({"fader":0.0,"id":3,"meter":{"_input":[-160.0,-160.0]}})")},
        {.name = "node by a signed number", .text = request("get", F + "/+3/"),
         .reply = success("get", F + "/+3/",
                          R"({"fader":0.0,"id":3,"meter":{"_input":[-160.0,-160.0]}})")},
        {.name = "key of a padded node", .text = request("get", F + "/003/fader"),
         .reply = success("get", F + "/003/fader", "0.0")},
        {.name = "null value", .text = request("get", F + "/1/_take"),
         .reply = success("get", F + "/1/_take", "null")},
        {.name = "key with a trailing slash", .text = request("get", F + "/3/fader/"),
         .reply = failure("get", F + "/3/fader/", kInvalid)},
        {.name = "nested key names nothing", .text = request("get", F + "/3/meter/_input"),
         .reply = failure("get", F + "/3/meter/_input", kInvalid)},
        {.name = "node beyond the cards", .text = request("get", F + "/9"),
         .reply = failure("get", F + "/9", kInvalid)},
        {.name = "not a fader number", .text = request("get", F + "/x"),
         .reply = failure("get", F + "/x", kInvalid),
         .log = R"(ws-api: client 3 asked for an unknown path "/audio/mixers/0/faders/x")"},
        {.name = "negative fader number", .text = request("get", F + "/-3"),
         .reply = failure("get", F + "/-3", kInvalid),
         .log = R"(ws-api: client 3 asked for an unknown path "/audio/mixers/0/faders/-3")"},
        {.name = "number past 32 bits", .text = request("get", F + "/4294967296/id"),
         .reply = failure("get", F + "/4294967296/id", kInvalid)},
        {.name = "no path", .text = R"({"method":"get"})", .reply = failure("get", "", kInvalid),
         .log = R"(ws-api: client 3 asked for an unknown path "")"},
        {.name = "path of another type", .text = R"({"method":"get","path":5})",
         .reply = failure("get", "", kInvalid)},
        // Messages that are not requests.
        {.name = "array message", .text = "[1,2]", .reply = failure("", "", kInvalid)},
        {.name = "number message", .text = "5", .reply = failure("", "", kInvalid)},
        {.name = "not JSON", .text = R"({"method":"get")", .reply = std::nullopt},
        {.name = "nested past the limit",
         .text = R"({"method":"get","path":"/general","msgID":)" + nested(64, "1") + "}",
         .reply = std::nullopt},
        {.name = "nested within the limit",
         .text = R"({"method":"get","path":"/general/_api_version","msgID":)" + nested(63, "1") +
                 "}",
         .reply = success("get", "/general/_api_version", "\"1.0.0\"", nested(63, "1"))},
        {.name = "unknown method", .text = request("GET", "/general"),
         .reply = failure("GET", "/general", kInvalid)},
        {.name = "empty method", .text = R"({"msgID":"m"})",
         .reply = failure("", "", kInvalid, "\"m\"")},
        // msgID of each kind, unchanged.
        {.name = "msgID text", .text = R"({"method":"auth","msgID":"a b"})",
         .reply = failure("auth", "", kFailed, "\"a b\"")},
        {.name = "msgID float", .text = R"({"method":"auth","msgID":1.5})",
         .reply = failure("auth", "", kFailed, "1.5")},
        {.name = "msgID negative", .text = R"({"method":"auth","msgID":-3})",
         .reply = failure("auth", "", kFailed, "-3")},
        {.name = "msgID largest u64", .text = R"({"method":"auth","msgID":18446744073709551615})",
         .reply = failure("auth", "", kFailed, "18446744073709551615")},
        {.name = "msgID boolean", .text = R"({"method":"auth","msgID":false})",
         .reply = failure("auth", "", kFailed, "false")},
        {.name = "msgID object", .text = R"({"method":"auth","msgID":{"b":[1],"a":null}})",
         .reply = failure("auth", "", kFailed, R"({"a":null,"b":[1]})")},
        // Authentication.
        {.name = "auth with the token", .text = kAuth, .reply = success("auth", ""),
         .log = "ws control api: auth accepted from client 3"},
        {.name = "auth with another token", .text = R"({"method":"auth","token":"S3cret"})",
         .reply = failure("auth", "", kFailed),
         .log = "ws control api: auth refused from client 3"},
        {.name = "auth with a token of another type", .text = R"({"method":"auth","token":1})",
         .reply = failure("auth", "", kFailed)},
        {.name = "auth while no token is configured", .token = "",
         .text = R"({"method":"auth","token":""})", .reply = failure("auth", "", kFailed)},
        {.name = "auth while no token is configured, any token", .token = "",
         .text = R"({"method":"auth","token":"x"})", .reply = failure("auth", "", kFailed)},
        // Writes before and after "auth".
        {.name = "set before auth",
         .text = request("set", F + "/1/on", R"("payload":true,"msgID":"a")"),
         .reply = failure("set", F + "/1/on", kRequired, "\"a\""),
         .log = "ws control api: set refused, client 3 not authenticated"},
        {.name = "set before auth, any path", .text = request("set", "nowhere"),
         .reply = failure("set", "nowhere", kRequired)},
        {.name = "set with no token configured", .token = "",
         .text = request("set", F + "/1/on", R"("payload":true)"),
         .reply = failure("set", F + "/1/on", kRequired)},
        {.name = "level write", .authenticated = true,
         .text = request("set", F + "/2/fader", R"("payload":-6)"),
         .reply = success("set", F + "/2/fader", "-6"),
         .event = R"({"key":"volume","player":2,"value":50.0})",
         .log = "ws-api: client 3 set fader 2 volume = 50.0"},
        {.name = "level write answers the dB written", .authenticated = true,
         .text = request("set", F + "/02/fader", R"("payload":-3.7)"),
         .reply = success("set", F + "/02/fader", "-3.7"),
         .event = R"({"key":"volume","player":2,"value":65.0})"},
        {.name = "selection write", .authenticated = true,
         .text = request("set", F + "/1/sel", R"("payload":18446744073709551615)"),
         .reply = success("set", F + "/1/sel", "18446744073709551615"),
         .event = R"({"key":"sel","player":1,"value":18446744073709551615})",
         .log = "ws-api: client 3 set fader 1 sel = 18446744073709551615"},
        {.name = "on write to fader 0", .authenticated = true,
         .text = request("set", F + "/0/on", R"("payload":true)"),
         .reply = success("set", F + "/0/on", "true"),
         .event = R"({"key":"on","player":0,"value":true})"},
        {.name = "write beyond the cards", .authenticated = true,
         .text = request("set", F + "/99/on", R"("payload":false)"),
         .reply = success("set", F + "/99/on", "false"),
         .event = R"({"key":"on","player":99,"value":false})"},
        {.name = "write of a node", .authenticated = true,
         .text = request("set", F + "/2/", R"("payload":-6)"),
         .reply = failure("set", F + "/2/", kParams)},
        {.name = "write of a key with a trailing slash", .authenticated = true,
         .text = request("set", F + "/2/fader/", R"("payload":-6)"),
         .reply = failure("set", F + "/2/fader/", kParams)},
        {.name = "write of a read-only key", .authenticated = true,
         .text = request("set", F + "/2/_volume", R"("payload":0.5)"),
         .reply = failure("set", F + "/2/_volume", kParams)},
        {.name = "write of a general key", .authenticated = true,
         .text = request("set", "/general/_uptime", R"("payload":1)"),
         .reply = failure("set", "/general/_uptime", kParams)},
        {.name = "level above the top", .authenticated = true,
         .text = request("set", F + "/2/fader", R"("payload":0.06)"),
         .reply = failure("set", F + "/2/fader", kParams)},
        {.name = "level as text", .authenticated = true,
         .text = request("set", F + "/2/fader", R"("payload":"-6")"),
         .reply = failure("set", F + "/2/fader", kParams)},
        {.name = "level without payload", .authenticated = true, .text = request("set", F + "/2/fader"),
         .reply = failure("set", F + "/2/fader", kParams)},
        {.name = "negative selection", .authenticated = true,
         .text = request("set", F + "/2/sel", R"("payload":-1)"),
         .reply = failure("set", F + "/2/sel", kParams)},
        {.name = "fractional selection", .authenticated = true,
         .text = request("set", F + "/2/sel", R"("payload":2.0)"),
         .reply = failure("set", F + "/2/sel", kParams)},
        {.name = "selection with an exponent", .authenticated = true,
         .text = request("set", F + "/2/sel", R"("payload":2e0)"),
         .reply = failure("set", F + "/2/sel", kParams)},
        {.name = "on as a number", .authenticated = true,
         .text = request("set", F + "/2/on", R"("payload":1)"),
         .reply = failure("set", F + "/2/on", kParams)},
        {.name = "read after auth", .authenticated = true, .text = request("get", F + "/3/id"),
         .reply = success("get", F + "/3/id", "3")},
        // Subscriptions, judged against the served tree.
        {.name = "subscribe to the whole tree", .text = request("subscribe", F + "//"),
         .reply = success("subscribe", F + "//")},
        {.name = "subscribe to a general key with a trailing slash",
         .text = request("subscribe", "/general/_uptime/"),
         .reply = success("subscribe", "/general/_uptime/")},
        {.name = "subscribe to a node", .text = request("subscribe", F + "/3"),
         .reply = success("subscribe", F + "/3")},
        {.name = "subscribe to a node key", .text = request("subscribe", F + "/3/meter"),
         .reply = success("subscribe", F + "/3/meter")},
        {.name = "subscribe to a padded node", .text = request("subscribe", F + "/03"),
         .reply = failure("subscribe", F + "/03", kInvalid),
         .log = R"(ws-api: client 3 tried to subscribe to unknown "/audio/mixers/0/faders/03")"},
        {.name = "subscribe below a node key", .text = request("subscribe", F + "/3/meter/_input"),
         .reply = failure("subscribe", F + "/3/meter/_input", kInvalid)},
        {.name = "subscribe to a missing node", .text = request("subscribe", F + "/2"),
         .reply = failure("subscribe", F + "/2", kInvalid)},
        {.name = "subscribe to an empty node", .text = request("subscribe", F + "//fader"),
         .reply = failure("subscribe", F + "//fader", kInvalid)},
        {.name = "subscribe to slashes only", .text = request("subscribe", "///"),
         .reply = failure("subscribe", "///", kInvalid),
         .log = R"(ws-api: client 3 tried to subscribe to unknown "")"},
        {.name = "subscribe to an unknown general key", .text = request("subscribe", "/general/x"),
         .reply = failure("subscribe", "/general/x", kInvalid)},
        {.name = "unsubscribe from a path never subscribed",
         .text = request("unsubscribe", "/general"), .reply = success("unsubscribe", "/general")},
        {.name = "unsubscribe from an unknown path", .text = request("unsubscribe", "/audio"),
         .reply = failure("unsubscribe", "/audio", kInvalid),
         .log = R"(ws-api: client 3 tried to subscribe to unknown "/audio")"},
    };
}

// Starting the clock 5 s and 1 ms back makes _uptime read 5. The tree is set directly, as a push
// would leave it, and the one client is registered without authentication.
Harness serving_tree(const std::string& token) {
    Harness h(token, 0.0, Clock::now() - 5s - 1ms);
    h.set_tree(Json::parse(kTree));
    h.connect(kClient);
    return h;
}

// For authenticated cases the auth reply is read off first, so the check sees only the reply to
// the case's own text.
TEST(WsApiRequests, AnswersEachRequestWithItsExactReply) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Harness h = serving_tree(c.token);
        if (c.authenticated) {
            handle_incoming(h.emit, h.inner, kClient, kAuth);
            EXPECT_EQ(h.sent(kClient).size(), 1u);
        }
        // Capture begins after the auth, so a case's log check cannot be met by the auth line.
        tavori_testing::LogCapture log;
        handle_incoming(h.emit, h.inner, kClient, c.text);
        const auto replies = h.sent(kClient);
        // A reply of nothing means the message must be dropped silently, not answered with an
        // error.
        if (c.reply) {
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0], *c.reply);
        } else {
            EXPECT_TRUE(replies.empty());
        }
        // Events are what handle_incoming hands to emit. In these cases only accepted writes
        // produce one, named "ws-api:set" and carrying key, player and value.
        const auto events = h.events();
        if (c.event) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].event, "ws-api:set");
            EXPECT_EQ(events[0].payload.dump(), *c.event);
        } else {
            EXPECT_TRUE(events.empty());
        }
        // Only the presence of the line is checked; other lines may accompany it.
        if (c.log) {
            EXPECT_TRUE(log.has(spdlog::level::info, kLogTarget, *c.log)) << *c.log;
        }
    }
}

// These failures are answered (or, for broken JSON, dropped) without any line under the module's
// target. The unparsable fader numbers in cases() do log.
TEST(WsApiRequests, LeavesNoDiagnosticForQuietFailures) {
    const std::string quiet[] = {
        request("get", "/general/nope"),
        request("get", "/audio/mixers/0/faders/9"),
        request("get", "/audio/mixers/0/faders/3/fader/"),
        request("GET", "/x"),
        R"({"method":"get")",
    };
    for (const std::string& text : quiet) {
        SCOPED_TRACE(text);
        Harness h = serving_tree(kToken);
        tavori_testing::LogCapture log;
        handle_incoming(h.emit, h.inner, kClient, text);
        // log.of(kLogTarget) holds every line the module wrote during this request.
        EXPECT_TRUE(log.of(kLogTarget).empty());
    }
}

// A path carrying a newline, quotes and a backslash is logged as a quoted JSON string with
// escapes. It therefore stays on one line and cannot read as a second log entry.
TEST(WsApiRequests, ClientPathsCannotForgeALogLine) {
    const std::string forged = "/x\n[2026-01-01 00:00:00.000] [warn] forged \"line\"\\";
    const std::string shown = R"("/x\n[2026-01-01 00:00:00.000] [warn] forged \"line\"\\")";
    const struct {
        std::string_view name;
        std::string method;
        std::string log;
    } cases[] = {
        {.name = "unknown path", .method = "get",
         .log = "ws-api: client 3 asked for an unknown path " + shown},
        {.name = "unknown subscription", .method = "subscribe",
         .log = "ws-api: client 3 tried to subscribe to unknown " + shown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h = serving_tree(kToken);
        tavori_testing::LogCapture log;
        handle_incoming(h.emit, h.inner, kClient,
                        Json{{"method", c.method}, {"path", forged}}.dump());
        const auto lines = log.of(kLogTarget);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, c.log);
        EXPECT_EQ(lines[0].message.find('\n'), std::string::npos);
    }
}

// Auth, then a refused auth without a token, then a write. The refused attempt does not revoke the
// earlier acceptance, so the write succeeds.
TEST(WsApiRequests, AuthenticationLastsPastARefusedAuth) {
    Harness h = serving_tree(kToken);
    const std::string set = request("set", "/audio/mixers/0/faders/1/on", R"("payload":true)");
    for (const std::string& text : {std::string(kAuth), std::string(R"({"method":"auth"})"), set})
        handle_incoming(h.emit, h.inner, kClient, text);
    const auto replies = h.sent(kClient);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[1], failure("auth", "", kFailed));
    EXPECT_EQ(replies[2], success("set", "/audio/mixers/0/faders/1/on", "true"));
}

// Two refused attempts, one with an empty token, never authenticate, whether a token is configured
// or not. The write is refused and no event is emitted.
TEST(WsApiRequests, RefusedAuthLeavesTheClientUnauthenticated) {
    for (const char* token : {"", kToken}) {
        SCOPED_TRACE(token);
        Harness h = serving_tree(token);
        handle_incoming(h.emit, h.inner, kClient, R"({"method":"auth","token":"wrong"})");
        handle_incoming(h.emit, h.inner, kClient, R"({"method":"auth","token":""})");
        handle_incoming(h.emit, h.inner, kClient,
                        request("set", "/audio/mixers/0/faders/1/on", R"("payload":true)"));
        const auto replies = h.sent(kClient);
        ASSERT_EQ(replies.size(), 3u);
        EXPECT_EQ(replies[2], failure("set", "/audio/mixers/0/faders/1/on", kRequired));
        EXPECT_TRUE(h.events().empty());
    }
}

// Trailing slashes are trimmed before storing, so "/general/_uptime/" and "/general/_uptime" are
// one entry. Entries keep their first-seen order, and "/general//" unsubscribes "/general".
TEST(WsApiRequests, SubscriptionsAreTrimmedAndKeptOnce) {
    Harness h = serving_tree(kToken);
    for (const char* path : {"/general/_uptime/", "/general/_uptime", "/audio/mixers/0/faders/3/",
                             "/general"})
        handle_incoming(h.emit, h.inner, kClient, request("subscribe", path));
    handle_incoming(h.emit, h.inner, kClient, request("unsubscribe", "/general//"));
    h.with_client(kClient, [](ClientHandle& client) {
        EXPECT_EQ(client.subscriptions,
                  (std::vector<std::string>{"/general/_uptime", "/audio/mixers/0/faders/3"}));
    });
}

// Before any push the tree is empty: a fader node cannot be subscribed, and a get of the tree
// returns {}.
TEST(WsApiRequests, SubscribingToAFaderNeedsASnapshotHoldingIt) {
    Harness h("", 0.0);
    h.connect(kClient);
    handle_incoming(h.emit, h.inner, kClient, request("subscribe", "/audio/mixers/0/faders/1"));
    handle_incoming(h.emit, h.inner, kClient, request("get", "/audio/mixers/0/faders"));
    EXPECT_EQ(h.sent(kClient),
              (std::vector<std::string>{
                  failure("subscribe", "/audio/mixers/0/faders/1", kInvalid),
                  success("get", "/audio/mixers/0/faders", "{}")}));
}

// A level write of -0.05 is held as -0.1 dB at 100 % and stamps the writer's echo window for fader
// 2. The following on write adds neither a hold nor a window entry.
TEST(WsApiRequests, LevelWriteHoldsTheWrittenLevelAndOpensTheEchoWindow) {
    Harness h = serving_tree(kToken);
    handle_incoming(h.emit, h.inner, kClient, kAuth);
    const auto before = Clock::now();
    handle_incoming(h.emit, h.inner, kClient,
                    request("set", "/audio/mixers/0/faders/2/fader", R"("payload":-0.05)"));
    handle_incoming(h.emit, h.inner, kClient,
                    request("set", "/audio/mixers/0/faders/1/on", R"("payload":true)"));
    ASSERT_EQ(h.held().size(), 1u);
    EXPECT_EQ(h.held().at(2).db, -0.1);
    EXPECT_EQ(h.held().at(2).percent, 100.0);
    h.with_client(kClient, [&](ClientHandle& client) {
        ASSERT_EQ(client.set_times.size(), 1u);
        // The stamp is taken from the clock during the write, so it is no earlier than before.
        EXPECT_GE(client.set_times.at(2), before);
    });
}

// The page may answer a write at once (its update is pushed to the writer
// while the event is still being handed over): the reply to the write must
// already be queued by then, so the client never reads the update first.
TEST(WsApiRequests, TheReplyToAWriteIsQueuedBeforeThePageHearsOfIt) {
    Harness h = serving_tree(kToken);
    // This emit queues a message for the writer while handle_incoming is still handing over the
    // event. The expected order shows the write's reply was already queued when emit ran.
    const auto answer_at_once = std::make_shared<const EmitFunction>(
        [inner = h.inner](std::string_view event, const Json&) {
            queue_for_client(*inner, kClient, "page answers " + std::string(event));
        });
    handle_incoming(answer_at_once, h.inner, kClient, kAuth);
    const std::string write = request("set", "/audio/mixers/0/faders/1/on", R"("payload":true)");
    handle_incoming(answer_at_once, h.inner, kClient, write);
    EXPECT_EQ(h.sent(kClient),
              (std::vector<std::string>{success("auth", ""),
                                        success("set", "/audio/mixers/0/faders/1/on", "true"),
                                        "page answers ws-api:set"}));
}

// Each level write removes the writer's window entries whose age has reached kEchoWindow and keeps
// younger ones, alongside the new entry. An entry exactly kEchoWindow old is removed.
TEST(WsApiRequests, LevelWriteForgetsClosedEchoWindows) {
    const struct {
        std::string_view name;
        Clock::duration age;
        bool kept;
    } cases[] = {
        {.name = "open", .age = kEchoWindow / 2, .kept = true},
        {.name = "just closed", .age = kEchoWindow, .kept = false},
        {.name = "long closed", .age = 1h, .kept = false},
    };
    // Fader numbers from 100 up never collide with fader 2, so the count after the write separates
    // kept entries from the new one.
    constexpr std::uint32_t kEarlierWrites = 10000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h = serving_tree(kToken);
        handle_incoming(h.emit, h.inner, kClient, kAuth);
        h.with_client(kClient, [&](ClientHandle& client) {
            const auto written = Clock::now() - c.age;
            for (std::uint32_t fader = 100; fader < 100 + kEarlierWrites; ++fader)
                client.set_times[fader] = written;
        });
        handle_incoming(h.emit, h.inner, kClient,
                        request("set", "/audio/mixers/0/faders/2/fader", R"("payload":-6)"));
        h.with_client(kClient, [&](ClientHandle& client) {
            // Kept: 10000 earlier entries plus fader 2. Forgotten: fader 2 alone.
            EXPECT_EQ(client.set_times.size(), c.kept ? kEarlierWrites + 1 : 1u);
            EXPECT_TRUE(client.set_times.contains(2));
        });
    }
}

// -1e308 is stored unrounded and maps to 0 %.
TEST(WsApiRequests, LevelTooLargeForTenthsIsHeldAsWritten) {
    Harness h = serving_tree(kToken);
    handle_incoming(h.emit, h.inner, kClient, kAuth);
    handle_incoming(h.emit, h.inner, kClient,
                    request("set", "/audio/mixers/0/faders/2/fader", R"("payload":-1e308)"));
    ASSERT_TRUE(h.held().contains(2));
    EXPECT_EQ(h.held().at(2).db, -1e308);
    EXPECT_EQ(h.held().at(2).percent, 0.0);
}

// _activewebsockets counts every registered client, authenticated or not: kClient plus 7 and 8
// make 3.
TEST(WsApiRequests, GeneralCountsRegisteredClients) {
    Harness h = serving_tree(kToken);
    h.connect(7);
    h.connect(8);
    handle_incoming(h.emit, h.inner, kClient, request("get", "/general/_activewebsockets"));
    handle_incoming(h.emit, h.inner, kClient, request("get", "/general/_hardwareserial"));
    const auto replies = h.sent(kClient);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], success("get", "/general/_activewebsockets", "3"));
    // Only the serial's length is fixed; its characters come from the machine.
    EXPECT_EQ(Json::parse(replies[1])["payload"].get<std::string>().size(), 28u);
}

// A reply for a client no longer registered is discarded, not kept for a later client with the
// same id.
TEST(WsApiRequests, ReplyToADepartedClientIsDropped) {
    Harness h = serving_tree(kToken);
    h.disconnect(kClient);
    handle_incoming(h.emit, h.inner, kClient, request("get", "/general"));
    h.connect(kClient);
    EXPECT_TRUE(h.sent(kClient).empty());
}

// Levels up to 0.05 dB above the top are accepted and anything higher is refused. Most rows fit
// percent = 100 × 10^((dB − top)/20) rounded: top 10 and 0 dB give 31.6 → 32, and -3.65 at top 0
// gives 65.7 → 66. Levels within a tenth of the top give 100, and very low ones give 0. Every
// accepted row yields the key volume with a float value.
TEST(WsApiFaderWrite, MapsLevelsToVolumeAtBothFaderTops) {
    struct Row {
        double top;
        double db;
        std::optional<double> percent;  // nothing: refused
    };
    const Row rows[] = {
        {0, 0.05, 100},   {0, 0.06, std::nullopt}, {0, 0, 100},      {0, -0.1, 100},
        {0, -0.1000000005, 100}, {0, -0.11, 99},   {0, -3.7, 65},           {0, -3.65, 66},   {0, -3.75, 65},
        {0, -6, 50},      {0, -40, 1},             {0, -59.9, 0},    {0, -60, 0},
        {0, -100, 0},     {0, -1e300, 0},          {10, 10.05, 100}, {10, 10.06, std::nullopt},
        {10, 10, 100},    {10, 9.9, 100},          {10, 0, 32},      {10, -3.7, 21},
        {10, -100, 0},    {0, 1e300, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "top " << row.top << " dB " << row.db);
        // Only the fader top matters here; the token is left empty.
        const Inner inner("", row.top);
        const auto write = map_fader_write("fader", Json(row.db), inner);
        if (!row.percent) {
            EXPECT_FALSE(write.has_value());
            continue;
        }
        ASSERT_TRUE(write.has_value());
        EXPECT_EQ(write->key, "volume");
        EXPECT_TRUE(write->value.is_number_float());
        EXPECT_EQ(write->value.get<double>(), *row.percent);
    }
}

// fader_node names a bare node: one optional plus sign, leading zeros dropped, trailing slashes
// allowed, up to 4294967295, mixer 0 only. A key after the node gives nothing. parse_fader_path
// needs a slash after the number and takes everything past it as the key: "+03//" gives "/", "3/"
// gives "", "7/meter/_input" keeps both segments. Both refuse negative, empty or over-32-bit
// numbers and trailing letters.
TEST(WsApiFaderPath, ReadsFaderNumbersAndKeys) {
    struct Row {
        const char* path;
        std::optional<std::string> node;
        std::optional<std::pair<std::uint32_t, std::string>> key;
    };
    const std::string F = "/audio/mixers/0/faders/";
    const Row rows[] = {
        {"/audio/mixers/0/faders/3", "3", std::nullopt},
        {"/audio/mixers/0/faders/+03//", "3", std::pair<std::uint32_t, std::string>{3, "/"}},
        {"/audio/mixers/0/faders/4294967295", "4294967295", std::nullopt},
        {"/audio/mixers/0/faders/4294967296", std::nullopt, std::nullopt},
        {"/audio/mixers/0/faders/", std::nullopt, std::nullopt},
        {"/audio/mixers/0/faders/+", std::nullopt, std::nullopt},
        {"/audio/mixers/0/faders/++3", std::nullopt, std::nullopt},
        {"/audio/mixers/0/faders/3a", std::nullopt, std::nullopt},
        {"/audio/mixers/1/faders/3", std::nullopt, std::nullopt},
        {"/audio/mixers/0/faders/3/", "3", std::pair<std::uint32_t, std::string>{3, ""}},
        {"/audio/mixers/0/faders/07/fader", std::nullopt,
         std::pair<std::uint32_t, std::string>{7, "fader"}},
        {"/audio/mixers/0/faders/7/meter/_input", std::nullopt,
         std::pair<std::uint32_t, std::string>{7, "meter/_input"}},
        {"/audio/mixers/0/faders/-7/fader", std::nullopt, std::nullopt},
        {"/audio/mixers/0/faders//fader", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // Comparing the optionals checks presence and the canonical node name together.
        EXPECT_EQ(fader_node(row.path), row.node);
        const auto key = parse_fader_path(row.path);
        ASSERT_EQ(key.has_value(), row.key.has_value());
        if (key) {
            EXPECT_EQ(key->fader, row.key->first);
            EXPECT_EQ(key->key, row.key->second);
        }
    }
}

}  // namespace
}  // namespace tavori_core::ws_api
