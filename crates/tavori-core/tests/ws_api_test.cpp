// The control API server on loopback: its settings, starting, stopping and
// restarting it, and what its connections put on the wire, seen by Beast's
// WebSocket client, by a raw TCP client that reads the frames byte by byte,
// and once by Python's websockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tavori_core/config.hpp"
#include "tavori_core/ws_api.hpp"
#include "tavori_testing/temp_home.hpp"
#include "tavori_testing/threads.hpp"
#include "tavori_testing/log_capture.hpp"
#include "tavori_testing/raw_ws_client.hpp"
#include "ws_api/auth_pacing.hpp"
#include "ws_api/frames.hpp"
#include "ws_api/handshake.hpp"
#include "ws_api/inner.hpp"
#include "ws_api/outgoing.hpp"
#include "ws_api/requests.hpp"
#include "ws_api/runtime.hpp"
#include "ws_api/unregistered_seats.hpp"
#include "ws_api/wake_signal.hpp"

namespace tavori_core::ws_api {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;
using tavori_testing::client_frame;
using tavori_testing::client_frame_in_form;
using tavori_testing::RawClient;
using tavori_testing::RawFrame;

// --- ports and the server under test ---

// Binds a wildcard socket of the family to `port` (0: any); the port bound, or 0.
std::uint16_t try_bind(int family, std::uint16_t port, int* keep = nullptr) {
    // Returns 0 when socket, bind or getsockname fails. A successful bind never reports port 0, so
    // callers can read 0 as "not bound".
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    const int on = 1;
    // With IPV6_V6ONLY the IPv6 bind tests the IPv6 side of the port alone, so a port held only on
    // IPv4 does not decide the IPv6 answer.
    if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    // The storage is zero-initialised, so the IPv4 address left untouched is INADDR_ANY, the
    // wildcard the summary above names.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_any;
        a->sin6_port = htons(port);
        length = sizeof *a;
    }
    std::uint16_t bound = 0;
    // getsockname reads back the port the kernel chose when `port` was 0. For example,
    // try_bind(AF_INET, 0) may give 41237, and try_bind(AF_INET6, 41237) gives 41237 only if IPv6
    // also has it free.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        bound = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                        : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    // With `keep`, the socket stays open and listening, so the port is really held as if by
    // another program, and the caller owns and must close *keep. Without it, the port was merely
    // free a moment ago.
    if (keep != nullptr && bound != 0) {
        *keep = fd;
        ::listen(fd, 1);
    } else {
        ::close(fd);
    }
    return bound;
}

// CI must run every test: there a missing facility fails the test instead of skipping it.
bool under_ci() {
    // Only the exact text "true" counts; "1", "yes" or an unset variable all mean a local run
    // where a missing facility skips the test.
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

// ::1 is there to connect to (a wildcard IPv6 socket binds without it).
bool has_ipv6_loopback() {
    // Binds ::1 with port 0 and closes at once: only whether the address exists matters, not the
    // port.
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// A port that is free on IPv4 (and on IPv6 where there is IPv6) at this moment.
std::uint16_t free_port() {
    // An ephemeral port free on IPv4 may be taken on IPv6, so up to 50 ports are tried. The
    // fallback is a recorded failure and 0, which SetUp asserts against.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto port = try_bind(AF_INET, 0);
        if (port == 0) continue;
        // Where the machine has no IPv6 loopback, the IPv4 check alone decides, since the server
        // will then listen on IPv4 only.
        if (!has_ipv6_loopback() || try_bind(AF_INET6, port) == port) return port;
    }
    ADD_FAILURE() << "no free port";
    return 0;
}

using tavori_testing::eventually;
using tavori_testing::threads_named;

// Every emitted event is dropped; none of these tests look at what the server emits.
EmitCallback no_emit() {
    return std::make_shared<const EmitFunction>([](std::string_view, const json&) {});
}

// Gives nullptr while no server runs. The shared pointer keeps Inner alive after the lock is
// released, even if a restart replaces the running server meanwhile.
std::shared_ptr<Inner> inner_of(AppWsApi& api) {
    return api.server.with_locked([](const std::optional<RunningServer>& server) {
        return server ? server->inner : nullptr;
    });
}

// Gives an empty list when no server runs. The ids come in the order Clients iterates them, and
// the expected lists in the tests are written in that ascending order.
std::vector<std::uint32_t> client_ids(AppWsApi& api) {
    const auto inner = inner_of(api);
    std::vector<std::uint32_t> ids;
    if (!inner) return ids;
    inner->clients.with_locked([&](const Clients& clients) {
        for (const auto& [id, client] : clients) ids.push_back(id);
    });
    return ids;
}

// Needs a running server, because `inner` is dereferenced without a check. It is false when no
// client has the id or its queue refuses the text; the tests on bounded queues rely on that
// refusal.
bool push_to(AppWsApi& api, std::uint32_t id, std::string text) {
    const auto inner = inner_of(api);
    return inner->clients.with_locked([&](Clients& clients) {
        const auto it = clients.find(id);
        return it != clients.end() && it->second.tx.push(std::move(text));
    });
}

// The operating system's own message for EADDRINUSE, which start and status are expected to pass
// on verbatim.
std::string address_in_use_text() {
    return std::system_category().message(EADDRINUSE);
}

// Fixture for tests that run the real AppWsApi on a fresh port and need every listener thread gone
// by the end.
class WsApi : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets a port checked free on both families just before use; another process
        // could still take it before start.
        port_ = free_port();
        ASSERT_NE(port_, 0);
    }
    // Listener threads end within a second of the stop; none outlives its test.
    void TearDown() override {
        // stop runs even when the test already stopped the server, which is harmless because
        // stopping with nothing running succeeds.
        stop(api_);
        // The prefix matches the listener thread of any port, so a thread left from this test or
        // an earlier one fails here.
        EXPECT_TRUE(eventually([] { return threads_named("ws-api-accept-") == 0; }));
    }

    void start_server() {
        // Uses an empty token and 0.0, as every plain start in these tests. A failed start ends
        // the test and shows the error text.
        const auto started = start(api_, no_emit(), port_, "", 0.0);
        ASSERT_TRUE(started) << started.error();
    }

    // A server of the test's own on the port, IPv4 only, set up by `adjust`
    // before it runs; nothing when it could not start.
    std::shared_ptr<Runtime> own_server(std::string token,
                                        const std::function<void(Runtime&)>& adjust) {
        // Binds IPv4 only and hands the listener to a Runtime the test owns, so api_ stays
        // stopped. The test must cancel the runtime and wait for its listeners itself.
        auto listener = listen_on(Family::V4, port_);
        if (!listener) return nullptr;
        auto runtime = std::make_shared<Runtime>(no_emit(), std::make_shared<Inner>(token, 0.0));
        // adjust runs before run, so shortened limits and intervals are in place before the first
        // connection can arrive.
        adjust(*runtime);
        std::vector<Listener> listeners;
        listeners.push_back({std::move(*listener), Family::V4});
        // A failed bind or run gives nullptr, and the tests assert on it before using the runtime.
        if (!runtime->run(std::move(listeners), port_)) return nullptr;
        return runtime;
    }

    // Waits until exactly these ids are registered.
    void expect_clients(std::vector<std::uint32_t> ids) {
        // eventually retries the comparison. If it times out, the message shows the last set seen
        // next to the one expected.
        EXPECT_TRUE(eventually([&] { return client_ids(api_) == ids; }))
            << "registered: " << ::testing::PrintToString(client_ids(api_))
            << ", expected: " << ::testing::PrintToString(ids);
    }

    AppWsApi api_;
    std::uint16_t port_ = 0;
};

// --- clients ---

// Beast's WebSocket client, blocking.
struct BeastClient {
    // Each client has its own io_context, driven only by the blocking calls below, so no thread
    // runs it in the background.
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};

    explicit BeastClient(std::uint16_t port, std::string_view path = "/",
                         std::string_view host = "127.0.0.1") {
        // Connects, then upgrades. `host` is used both for the address and as the Host header, and
        // `path` as the request target. Beast's throwing overloads end the test with an exception
        // if the server refuses.
        ws.next_layer().connect(tcp::endpoint(asio::ip::make_address(host), port));
        ws.handshake(std::string(host), std::string(path));
    }

    // Blocks for one whole message; Beast joins fragments and answers pings on its own.
    std::string read_text() {
        boost::beast::flat_buffer buffer;
        ws.read(buffer);
        return boost::beast::buffers_to_string(buffer.data());
    }

    // The error that ends the next read (the server's Close, for one).
    boost::system::error_code read_error() {
        boost::beast::flat_buffer buffer;
        // Loops past any data messages until a read fails. A server Close shows up as Beast's
        // closed error and an abrupt end as a socket error; the tests only check that some error
        // came.
        boost::system::error_code error;
        while (!error) ws.read(buffer, error);
        return error;
    }
};

// Opcodes of the frames a client may send, as passed to client_frame and compared with
// RawFrame::opcode.
constexpr int kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10;

// A Close payload with just its status code.
std::string close_code(std::uint16_t code) {
    // Big-endian, as on the wire. For example, close_code(1000) gives the bytes 0x03 0xE8, and
    // close_code(4999) gives 0x13 0x87.
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}


// --- descriptors and idle peers in a child process ---

std::size_t open_descriptors() {
    // Counts the entries of /proc/self/fd, including the iterator's own open directory. Only the
    // difference between two counts means anything. The server runs in this process, so its
    // sockets are in the count.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A child process that opens `count` TCP connections to the port, sends
// `greeting` on each and nothing more, and never closes them; its descriptors
// are not the test's. It says "R" once they are all open, tells on request
// which of them the server has closed, and keeps them until the test closes
// its pipe.
class IdlePeers {
  public:
    IdlePeers(std::uint16_t port, int count, std::string_view greeting = {}) {
        // `ready` carries the child's messages to the test: one 'R' or 'F', then Closed records.
        // `hold` carries the test's queries, and its closing tells the child to exit.
        int ready[2], hold[2];
        // If a pipe cannot be made, pid_ stays -1 and opened() reports false.
        if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
        // If fork fails, pid_ is -1 as well, and the parent goes on to an IdlePeers whose opened()
        // is false.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            // connect_and_hold never returns, so the child never runs the parent's lines below or
            // returns into the test.
            connect_and_hold(port, count, greeting, ready[1], hold[0]);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        ready_ = ready[0];
        hold_ = hold[1];
    }
    // hold_ is closed first, so the child reads end of file, leaves its loop, exits and so closes
    // all its connections. Waiting on the child before that would hang.
    ~IdlePeers() {
        if (hold_ >= 0) ::close(hold_);
        if (ready_ >= 0) ::close(ready_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    IdlePeers(const IdlePeers&) = delete;
    IdlePeers& operator=(const IdlePeers&) = delete;

    // True when the child opened every connection.
    bool opened() {
        char answer = 0;
        return pid_ > 0 && ::read(ready_, &answer, 1) == 1 && answer == 'R';
    }

    // How many of the connections the server has closed: of those opened
    // before the last `newest`, and of those `newest`; and how many of the
    // closed ones had read a Close frame right after the handshake's answer.
    struct Closed {
        // -1 in every field means the exchange over the pipes failed: closed() then returns a
        // default Closed.
        int older = -1;
        int newest = -1;
        int after_close = -1;
    };
    // Sends 'Q' and `newest` as raw bytes, then reads the child's Closed record raw. Both ends
    // share one struct layout because the child is a fork of this process.
    Closed closed(int newest) {
        Closed closed;
        const char ask = 'Q';
        if (::write(hold_, &ask, 1) != 1 || ::write(hold_, &newest, sizeof newest) != sizeof newest ||
            ::read(ready_, &closed, sizeof closed) != sizeof closed)
            return {};
        return closed;
    }

  private:
    // In the child: system calls only, then _exit.
    [[noreturn]] static void connect_and_hold(std::uint16_t port, int count,
                                              std::string_view greeting, int ready, int hold) {
        // Raises the child's soft descriptor limit to its hard limit, so 1100 sockets fit where
        // the usual soft limit is lower. allows_descriptors has already made sure the hard limit
        // is high enough.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<int> fds;
        // Stops at the first failed socket, connect or short send. An empty greeting sends zero
        // bytes, which counts as a success.
        while (static_cast<int>(fds.size()) < count) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(greeting.size()))
                break;
            fds.push_back(fd);
        }
        std::vector<std::string> received(fds.size());
        // 'F' when fewer than `count` connections opened, which makes opened() false; the child
        // still answers queries about those it has.
        const char answer = static_cast<int>(fds.size()) == count ? 'R' : 'F';
        (void)::write(ready, &answer, 1);
        char asked;
        int newest = 0;
        // Serves queries until the test closes its end of `hold`. Each query walks every
        // connection afresh.
        while (::read(hold, &asked, 1) == 1 && ::read(hold, &newest, sizeof newest) == sizeof newest) {
            Closed closed{.older = 0, .newest = 0, .after_close = 0};
            for (std::size_t i = 0; i < fds.size(); ++i) {
                char bytes[512];
                // Reads without blocking until nothing waits. n == 0 is the server's end of file,
                // and an error other than EAGAIN is a reset, so either means closed; EAGAIN means
                // the connection is still open. Bytes build up across queries, so a Close read in
                // an earlier query still counts.
                ssize_t n;
                while ((n = ::recv(fds[i], bytes, sizeof bytes, MSG_DONTWAIT)) > 0)
                    received[i].append(bytes, static_cast<std::size_t>(n));
                const bool gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                if (!gone) continue;
                // The last `newest` connections count as newest. For example, with 1100
                // connections and newest = 100, indices 1000 to 1099 are newest and 0 to 999
                // older; newest = 0 puts every connection in older.
                ++(i + static_cast<std::size_t>(newest) < fds.size() ? closed.older : closed.newest);
                // True only when the last bytes read are the blank line ending the server's HTTP
                // answer, followed at once by the empty Close frame that close_frame("") produces.
                // A connection closed without that Close, or with more bytes after it, does not
                // count.
                if (received[i].ends_with(std::string_view("\r\n\r\n\x88\x00", 6)))
                    ++closed.after_close;
            }
            (void)::write(ready, &closed, sizeof closed);
        }
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int ready_ = -1;
    int hold_ = -1;
};

// --- settings ---

TEST(WsApiSettings, ReadsTheObjectAndTheArrayFormsAndNamesWhatIsWrong) {
    struct Case {
        const char* name;
        json value;
        std::optional<Settings> expected;
        std::string error;  // the start of the reader's text
    };
    // Both forms go through read_settings. The object needs port and enabled, and ignores unknown
    // keys. The array needs at least its first two members and at most four, in the order port,
    // enabled, faderMaxPlus10Db, token, although its error text speaks of four elements.
    const std::vector<Case> cases = {
        {.name = "object, required keys only", .value = {{"port", 9300}, {"enabled", true}},
         .expected = Settings{.port = 9300, .enabled = true, .faderMaxPlus10Db = false, .token = ""}, .error = ""},
        {.name = "object, every key and one more",
         .value = {{"port", 1}, {"enabled", false}, {"faderMaxPlus10Db", true}, {"token", "t"},
                   {"other", 5}},
         .expected = Settings{.port = 1, .enabled = false, .faderMaxPlus10Db = true, .token = "t"},
         .error = ""},
        {.name = "object, nothing: port is missing first", .value = json::object(),
         .expected = std::nullopt, .error = "missing field `port`"},
        {.name = "object, no enabled", .value = {{"port", 9300}}, .expected = std::nullopt,
         .error = "missing field `enabled`"},
        {.name = "port as text", .value = {{"port", "9300"}, {"enabled", true}},
         .expected = std::nullopt, .error = "invalid type: "},
        {.name = "port above 65535", .value = {{"port", 65536}, {"enabled", true}},
         .expected = std::nullopt, .error = "invalid value: "},
        {.name = "negative port", .value = {{"port", -1}, {"enabled", true}},
         .expected = std::nullopt, .error = "invalid value: "},
        {.name = "port with a fraction", .value = {{"port", 9300.5}, {"enabled", true}},
         .expected = std::nullopt, .error = "invalid type: "},
        {.name = "enabled as a number", .value = {{"port", 9300}, {"enabled", 1}},
         .expected = std::nullopt, .error = "invalid type: "},
        {.name = "token as a number", .value = {{"port", 9300}, {"enabled", true}, {"token", 5}},
         .expected = std::nullopt, .error = "invalid type: "},
        {.name = "array of 0", .value = json::array(), .expected = std::nullopt,
         .error = "invalid length 0, expected struct Settings with 4 elements"},
        {.name = "array of 1", .value = json::array({9300}), .expected = std::nullopt,
         .error = "invalid length 1, expected struct Settings with 4 elements"},
        {.name = "array of 2", .value = json::array({9300, true}),
         .expected = Settings{.port = 9300, .enabled = true, .faderMaxPlus10Db = false, .token = ""}, .error = ""},
        {.name = "array of 3", .value = json::array({9300, true, true}),
         .expected = Settings{.port = 9300, .enabled = true, .faderMaxPlus10Db = true, .token = ""},
         .error = ""},
        {.name = "array of 4", .value = json::array({9300, false, false, "x"}),
         .expected = Settings{.port = 9300, .enabled = false, .faderMaxPlus10Db = false, .token = "x"}, .error = ""},
        {.name = "array of 5", .value = json::array({9300, true, false, "x", 1}),
         .expected = std::nullopt, .error = "invalid length 5, expected fewer elements in array"},
        {.name = "array with a wrong kind", .value = json::array({9300, "yes"}),
         .expected = std::nullopt, .error = "invalid type: "},
        {.name = "text", .value = "x", .expected = std::nullopt,
         .error = "invalid type: string \"x\", expected struct Settings"},
        {.name = "null", .value = nullptr, .expected = std::nullopt,
         .error = "invalid type: null, expected struct Settings"},
    };
    // Only the start of an error is compared, so the reader's text may go on to name the value or
    // its position.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_settings(c.value);
        if (c.expected) {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(read->port, c.expected->port);
            EXPECT_EQ(read->enabled, c.expected->enabled);
            EXPECT_EQ(read->faderMaxPlus10Db, c.expected->faderMaxPlus10Db);
            EXPECT_EQ(read->token, c.expected->token);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().substr(0, c.error.size()), c.error) << read.error();
        }
    }
}

TEST(WsApiSettings, WrittenFormsKeepTheirKeyOrder) {
    // dump is compared as exact text, so the key order is checked as well as the values.
    EXPECT_EQ(settings_json({.port = 9300, .enabled = true, .faderMaxPlus10Db = false,
                             .token = "x"})
                  .dump(),
              R"({"port":9300,"enabled":true,"faderMaxPlus10Db":false,"token":"x"})");
    EXPECT_EQ(status_json({.running = false, .error = "e"}).dump(),
              R"({"running":false,"error":"e"})");
}

class WsApiLoad : public ::testing::Test {
  protected:
    // home_ lives for the whole test. SetUp only asserts that its temporary path was made.
    void SetUp() override { ASSERT_FALSE(home_.path().empty()); }

  private:
    tavori_testing::TempHome home_{"ws_api_test"};
};

TEST_F(WsApiLoad, TakesTheSectionWholeOrTheWholeDefault) {
    struct Case {
        const char* name;
        std::optional<json> section;  // nothing: no settings file at all
        Settings expected;
    };
    // A section with one bad value gives the whole default, port and enabled included, not the
    // good keys with the bad one defaulted.
    const std::vector<Case> cases = {
        {.name = "no settings file", .section = std::nullopt, .expected = {}},
        {.name = "no section", .section = json{{"other", 1}}, .expected = {}},
        {.name = "a readable section",
         .section = json{{"wsApi", {{"port", 9300}, {"enabled", true}, {"token", "k"}}}},
         .expected = {.port = 9300, .enabled = true, .faderMaxPlus10Db = false, .token = "k"}},
        {.name = "a section with one bad value",
         .section = json{{"wsApi", {{"port", 9300}, {"enabled", true}, {"token", 7}}}},
         .expected = {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no configuration directory at all, so a file saved by the case
        // before cannot leak into it.
        std::filesystem::remove_all(config::config_dir());
        if (c.section) {
            ASSERT_TRUE(config::save(*c.section));
        }
        const auto loaded = load_settings();
        EXPECT_EQ(loaded.port, c.expected.port);
        EXPECT_EQ(loaded.enabled, c.expected.enabled);
        EXPECT_EQ(loaded.faderMaxPlus10Db, c.expected.faderMaxPlus10Db);
        EXPECT_EQ(loaded.token, c.expected.token);
    }
}

// --- the client's frames ---

std::vector<Frame> read_all(FrameReader& reader, std::string& input) {
    // next yields an error, a frame, or nothing when no complete frame is in `input`. Bytes left
    // over stay in `input` for the next call, which lets the split test feed the rest later.
    std::vector<Frame> frames;
    for (;;) {
        auto next = reader.next(input);
        if (!next) {
            ADD_FAILURE() << next.error().what;
            return frames;
        }
        if (!*next) return frames;
        frames.push_back(std::move(**next));
    }
}

TEST(WsApiFrames, ReadsTheSameFramesAtEverySplitOfTheBytes) {
    // Five frames: a Text fragment, a Ping arriving between it and its continuation, 300 bytes of
    // Binary (past 125, so in the two-byte length form), and a Close with code 1000 and the reason
    // "bye".
    const std::string bytes = client_frame(kText, "hel", false) + client_frame(kPing, "p") +
                              client_frame(kContinuation, "lo") +
                              client_frame(kBinary, std::string(300, 'b')) +
                              client_frame(kClose, std::string("\x03\xe8" "bye", 5));
    // Splits at every byte from 0 to the full size. It feeds the first part, then appends the rest
    // to whatever the reader left unconsumed.
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        SCOPED_TRACE(split);
        FrameReader reader;
        std::string input = bytes.substr(0, split);
        auto frames = read_all(reader, input);
        input += bytes.substr(split);
        for (auto& f : read_all(reader, input)) frames.push_back(std::move(f));
        // Four, not five: the Ping comes out first, then the two Text fragments joined into one
        // "hello".
        ASSERT_EQ(frames.size(), 4u);
        EXPECT_EQ(frames[0].kind, FrameKind::Ping);
        EXPECT_EQ(frames[0].payload, "p");
        EXPECT_EQ(frames[1].kind, FrameKind::Text);
        EXPECT_EQ(frames[1].payload, "hello");
        EXPECT_EQ(frames[2].kind, FrameKind::Binary);
        EXPECT_EQ(frames[2].payload, std::string(300, 'b'));
        EXPECT_EQ(frames[3].kind, FrameKind::Close);
        EXPECT_EQ(frames[3].payload, std::string("\x03\xe8" "bye", 5));
        EXPECT_TRUE(input.empty());
    }
}

TEST(WsApiFrames, RefusesWhatBreaksTheProtocol) {
    // Overwrites the first byte of a valid frame, the one that holds FIN, the reserved bits and
    // the opcode.
    auto with_first_byte = [](std::string frame, char first) {
        frame[0] = first;
        return frame;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each case either breaks a rule of the framing or of its payload (UTF-8, close code ranges),
    // or uses a length form longer than needed. The last one only announces a size over the limit.
    const std::vector<Case> cases = {
        {.name = "not masked", .bytes = std::string("\x81\x01" "a", 3)},
        {.name = "reserved bit", .bytes = with_first_byte(client_frame(kText, "a"), '\xC1')},
        {.name = "unknown opcode", .bytes = with_first_byte(client_frame(kText, "a"), '\x83')},
        {.name = "control frame too long", .bytes = client_frame(kPing, std::string(126, 'p'))},
        {.name = "fragmented control frame", .bytes = client_frame(kPing, "p", false)},
        {.name = "continuation first", .bytes = client_frame(kContinuation, "a")},
        {.name = "new message inside a fragmented one",
         .bytes = client_frame(kText, "a", false) + client_frame(kText, "b")},
        {.name = "text not UTF-8", .bytes = client_frame(kText, "\xC3\x28")},
        {.name = "close with one byte", .bytes = client_frame(kClose, "\x03")},
        {.name = "close with a reserved code", .bytes = client_frame(kClose, "\x03\xed")},
        {.name = "close code 1015", .bytes = client_frame(kClose, close_code(1015))},
        {.name = "close code 1016", .bytes = client_frame(kClose, close_code(1016))},
        {.name = "close code 2999", .bytes = client_frame(kClose, close_code(2999))},
        {.name = "close code 5000", .bytes = client_frame(kClose, close_code(5000))},
        {.name = "5 bytes in the 126 form", .bytes = client_frame_in_form(kText, "hello", 126)},
        {.name = "65,535 bytes in the 127 form",
         .bytes = client_frame_in_form(kBinary, std::string(65535, 'b'), 127)},
        {.name = "close reason not UTF-8", .bytes = client_frame(kClose, "\x03\xe8\xff")},
        {.name = "message above the limit",
         .bytes = std::string("\x82\xFF\x00\x00\x00\x00\x01\x00\x00\x01\x11\x22\x33\x44",
                              14)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameReader reader;
        std::string input = c.bytes;
        bool refused = false;
        // Up to three calls, because some faults show only at a later frame, such as the second
        // Text inside an unfinished message. The loop ends early when a call finds no complete
        // frame; the case then counts as not refused.
        for (int i = 0; i < 3 && !refused; ++i) {
            const auto next = reader.next(input);
            refused = !next.has_value();
            if (next && !*next) break;
        }
        EXPECT_TRUE(refused);
    }
}

// The header of a masked client frame announcing `length` (126 or more)
// bytes in the shortest form, without them.
std::string client_frame_head(int opcode, std::uint64_t length, bool fin = true) {
    // For example, a length of 200 gives the bytes 0x80|opcode, 0xFE, 0x00, 0xC8. A length of
    // 65537 takes the eight-byte form: 0xFF, then 00 00 00 00 00 01 00 01.
    std::string head;
    head.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
    const bool two_bytes = length <= 0xFFFF;
    head.push_back(static_cast<char>(0x80 | (two_bytes ? 126 : 127)));
    for (int shift = two_bytes ? 8 : 56; shift >= 0; shift -= 8)
        head.push_back(static_cast<char>((length >> shift) & 0xFF));
    // Adds a fixed masking key and no payload. A reader that waited for the payload before
    // checking the size would return nothing instead of an error.
    return head + "\x11\x22\x33\x44";
}

// A message one byte over the limit is refused from the header that makes it
// so, before its payload has come: alone, or as the fragment that passes it.
TEST(WsApiFrames, AMessageOverTheLimitIsRefusedBeforeItsPayload) {
    const std::size_t half = kMaxMessageBytes / 2;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // In the second case the head announces kMaxMessageBytes - half + 1 bytes, so with the half
    // already read the message would total exactly kMaxMessageBytes + 1.
    const std::vector<Case> cases = {
        {.name = "one frame", .bytes = client_frame_head(kText, kMaxMessageBytes + 1)},
        {.name = "the fragment that passes the limit",
         .bytes = client_frame(kText, std::string(half, 'a'), false) +
                  client_frame_head(kContinuation, kMaxMessageBytes - half + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameReader reader;
        std::string input = c.bytes;
        const auto next = reader.next(input);
        // One call is enough: the error must come from the header, since no payload follows it.
        ASSERT_FALSE(next.has_value());
        EXPECT_EQ(std::string_view(next.error().what), "message too big");
    }
}

// Ten idle clients that each sent one large message must not keep its room.
TEST(WsApiFrames, TheInputGivesBackTheRoomOfALargeFrameOnceItIsTaken) {
    // Once a Binary of the largest size is taken, only a small Ping remains in the input. The
    // reader must have shrunk the string, so its capacity ends under a quarter of the limit.
    FrameReader reader;
    std::string input = client_frame(kBinary, std::string(kMaxMessageBytes, 'm')) +
                        client_frame(kPing, "p", true);
    const auto frames = read_all(reader, input);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_LT(input.capacity(), kMaxMessageBytes / 4);
}

TEST(WsApiFrames, ReadsWhatLiesJustInsideTheLimits) {
    struct Case {
        const char* name;
        std::string bytes;
        FrameKind kind;
        std::string payload;
    };
    // These cases, together with the refused close codes 1015, 1016, 2999 and 5000, pin both edges
    // of each range. 126 bytes is the smallest payload the two-byte form may carry, and 65536 the
    // smallest for the eight-byte form.
    const std::vector<Case> cases = {
        {.name = "close code 1014",
         .bytes = client_frame(kClose, close_code(1014)),
         .kind = FrameKind::Close,
         .payload = close_code(1014)},
        {.name = "close code 3000",
         .bytes = client_frame(kClose, close_code(3000)),
         .kind = FrameKind::Close,
         .payload = close_code(3000)},
        {.name = "close code 4999",
         .bytes = client_frame(kClose, close_code(4999)),
         .kind = FrameKind::Close,
         .payload = close_code(4999)},
        {.name = "126 bytes in the 126 form",
         .bytes = client_frame_in_form(kText, std::string(126, 't'), 126),
         .kind = FrameKind::Text,
         .payload = std::string(126, 't')},
        {.name = "65,536 bytes in the 127 form",
         .bytes = client_frame_in_form(kBinary, std::string(65536, 'b'), 127),
         .kind = FrameKind::Binary,
         .payload = std::string(65536, 'b')},
        {.name = "a message of the largest size",
         .bytes = client_frame(kBinary, std::string(kMaxMessageBytes, 'm')),
         .kind = FrameKind::Binary,
         .payload = std::string(kMaxMessageBytes, 'm')},
        {.name = "fragments of the largest size together",
         .bytes = client_frame(kBinary, std::string(kMaxMessageBytes - 1, 'm'), false) +
                  client_frame(kContinuation, "m"),
         .kind = FrameKind::Binary,
         .payload = std::string(kMaxMessageBytes, 'm')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameReader reader;
        std::string input = c.bytes;
        // Each case yields exactly one frame. The fragments of the last case count as one message
        // of the full size, not two.
        const auto frames = read_all(reader, input);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].kind, c.kind);
        EXPECT_EQ(frames[0].payload, c.payload);
        EXPECT_TRUE(input.empty());
    }
}

// --- the opening handshake ---

TEST(WsApiHandshake, AnswersOnlyAWebSocketUpgradeOfVersion13WithA24CharacterKey) {
    struct Case {
        const char* name;
        std::vector<std::pair<boost::beast::http::field, std::string>> headers;
        bool answered;
    };
    using Field = boost::beast::http::field;
    // Starts from a complete version 13 upgrade and replaces the value of one header. An empty
    // value removes that header, so with(Field::upgrade, "") leaves four headers and no Upgrade.
    const auto with = [](Field field, std::string value) {
        std::vector<std::pair<Field, std::string>> headers = {
            {Field::host, "127.0.0.1"},
            {Field::upgrade, "websocket"},
            {Field::connection, "Upgrade"},
            {Field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ=="},
            {Field::sec_websocket_version, "13"},
        };
        // Only a header already in the list is replaced; `field` is never added.
        for (auto& header : headers)
            if (header.first == field) header.second = std::move(value);
        std::erase_if(headers, [](const auto& header) { return header.second.empty(); });
        return headers;
    };
    const std::vector<Case> cases = {
        {.name = "a valid upgrade", .headers = with(Field::host, "127.0.0.1"), .answered = true},
        {.name = "version 8",
         .headers = with(Field::sec_websocket_version, "8"),
         .answered = false},
        {.name = "23-character key",
         .headers = with(Field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ="),
         .answered = false},
        {.name = "25-character key",
         .headers = with(Field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==="),
         .answered = false},
        {.name = "no Upgrade header", .headers = with(Field::upgrade, ""), .answered = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Version 11 is HTTP/1.1 in Beast's numbering; the target "/" matches the live server
        // test, which accepts any path.
        UpgradeRequest request{boost::beast::http::verb::get, "/", 11};
        for (const auto& [field, value] : c.headers) request.set(field, value);
        // Gives the whole answer text for a valid request and nothing otherwise, so the key length
        // and version checks happen before any answer is built.
        const auto answer = handshake_answer(request);
        ASSERT_EQ(answer.has_value(), c.answered);
        if (answer) {
            // The accept value is derived from the fixed key. The answer must hold this exact
            // line, CRLF included.
            EXPECT_NE(answer->find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
                      std::string::npos);
        }
    }
}

TEST(WsApiFrames, ServerFramesAreFinalUnmaskedAndSizedToTheirPayload) {
    // 0x81 is FIN with the Text opcode and 0x02 the unmasked length. Server frames carry no
    // masking key.
    EXPECT_EQ(text_frame("hi"), std::string("\x81\x02hi"));
    EXPECT_EQ(pong_frame(""), std::string("\x8A\x00", 2));
    EXPECT_EQ(close_frame(""), std::string("\x88\x00", 2));
    // 126 bytes no longer fit in the one-byte length, so the 126 marker follows, then the two-byte
    // length 0x007E.
    EXPECT_EQ(text_frame(std::string(126, 'x')).substr(0, 4), std::string("\x81\x7E\x00\x7E", 4));
    // 65536 passes the two-byte range, so the 127 marker follows, then an eight-byte length of
    // 0x0000000000010000.
    EXPECT_EQ(text_frame(std::string(65536, 'x')).substr(0, 10),
              std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10));
}

// --- the wake signal ---

// Waits on the signal `times` times, counting each wake-up.
asio::awaitable<void> count_wake_ups(WakeSignal& signal, int& woken, int times) {
    // Counts only wake-ups that resumed this coroutine, so a dropped firing leaves `woken`
    // unchanged.
    for (int i = 0; i < times; ++i) {
        co_await signal.wait();
        ++woken;
    }
}

TEST(WsApiWakeSignal, AFiringResumesTheWaiterThroughTheLoopAndOneWithNobodyWaitingIsDropped) {
    asio::io_context io;
    WakeSignal signal;
    int woken = 0;
    // Fired before anyone waits, so the firing is dropped and the first poll leaves woken at 0.
    signal.fire();
    asio::co_spawn(io, count_wake_ups(signal, woken, 2), asio::detached);
    // poll runs the coroutine up to its first wait and returns once nothing else is ready.
    io.poll();
    EXPECT_EQ(woken, 0);
    signal.fire();
    EXPECT_EQ(woken, 0);  // not inside the firing
    io.poll();
    // The resumption was queued by fire and run by poll. After counting, the coroutine is already
    // waiting again.
    EXPECT_EQ(woken, 1);
    signal.fire();
    signal.fire();  // the waiter has not run yet: nobody waits
    io.poll();
    EXPECT_EQ(woken, 2);
    // After its second wake-up the coroutine ends, so the context has no work left and stops.
    EXPECT_TRUE(io.stopped());
}

// Waits on the signal beside a timer of `wait`; which of the two ended first.
asio::awaitable<void> wait_beside_a_timer(WakeSignal& signal, std::chrono::milliseconds wait,
                                          std::optional<std::size_t>& first) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, wait);
    // index() is 0 when the signal's wait ended first and 1 when the timer's did. The loser of the
    // two is cancelled.
    const auto ended = co_await (signal.wait() || timer.async_wait(asio::use_awaitable));
    first = ended.index();
}

// Beside a deadline: the deadline cancels the wait, which leaves nobody waiting;
// a firing ends the wait and cancels the deadline.
TEST(WsApiWakeSignal, AWaitBesideADeadlineEndsAtWhicheverComesFirst) {
    asio::io_context io;
    WakeSignal signal;
    std::optional<std::size_t> first;
    asio::co_spawn(io, wait_beside_a_timer(signal, std::chrono::milliseconds(1), first),
                   asio::detached);
    io.run_for(std::chrono::seconds(5));  // a wait that cannot be cancelled never ends
    EXPECT_EQ(first, 1u);
    signal.fire();  // nobody waits any more
    io.restart();
    // poll returning 0 shows that the late firing queued nothing: the cancelled wait had left no
    // waiter behind.
    EXPECT_EQ(io.poll(), 0u);

    first.reset();
    asio::co_spawn(io, wait_beside_a_timer(signal, std::chrono::hours(1), first), asio::detached);
    io.restart();
    // poll runs the coroutine to its combined wait before the firing, so this time the signal has
    // a waiter.
    io.poll();
    signal.fire();
    io.run_for(std::chrono::seconds(5));  // ends once the timer's wait is cancelled too
    EXPECT_EQ(first, 0u);
}

// --- lifecycle ---

// --- guards against a hostile network, without sockets ---

TEST(WsApiUnregisteredSeats, BeyondTheBoundTheOldestThatMayGoIsEvictedAndTheNewcomerKept) {
    UnregisteredSeats seats;
    std::vector<int> evicted;
    // take gets the callback to run when this seat is evicted, and whether it may be. Each
    // callback records its seat's name.
    const auto seat = [&](int name, bool may_go = true) {
        return seats.take([&evicted, name] { evicted.push_back(name); }, may_go);
    };
    std::vector<UnregisteredSeats::Seat> held;
    // Fills every seat. Until the bound is reached, nobody is evicted.
    for (int i = 0; i < static_cast<int>(kMaxUnregistered); ++i) held.push_back(*seat(i));
    EXPECT_TRUE(evicted.empty());

    seats.leave(held[1]);  // registered: no longer counted
    EXPECT_TRUE(seat(-1));
    EXPECT_TRUE(evicted.empty());

    seats.set_may_go(held[0], false);  // owed its Close
    // held[0] may not go and held[1] has left, so the oldest seats that may go are the ones named
    // 2 and then 3. Each newcomer is kept.
    EXPECT_TRUE(seat(-2));
    EXPECT_TRUE(seat(-3));
    EXPECT_EQ(evicted, (std::vector<int>{2, 3}));

    // The count stays at the bound: each eviction made room for exactly one newcomer.
    EXPECT_EQ(seats.held(), kMaxUnregistered);
}

TEST(WsApiUnregisteredSeats, WhenNoneMayGoTheNewcomerGetsNoSeat) {
    UnregisteredSeats seats;
    int evicted = 0;
    std::vector<UnregisteredSeats::Seat> held;
    for (std::size_t i = 0; i < kMaxUnregistered; ++i)
        held.push_back(*seats.take([&evicted] { ++evicted; }, false));
    // Every held seat was taken with may_go false, so there is nobody to evict and take yields
    // nothing. No callback runs.
    EXPECT_FALSE(seats.take([&evicted] { ++evicted; }));
    EXPECT_EQ(seats.held(), kMaxUnregistered);

    seats.set_may_go(held[5], true);  // its Close went out
    // held[5] is now the only seat that may go, so the newcomer evicts it and exactly one callback
    // runs.
    EXPECT_TRUE(seats.take([&evicted] { ++evicted; }));
    EXPECT_EQ(evicted, 1);
    EXPECT_EQ(seats.held(), kMaxUnregistered);
}

TEST(WsApiAuthPacing, FailuresFromOneAddressAreAnsweredAnIntervalApart) {
    AuthPacing pacing;
    // A fixed point an hour past the clock's epoch; every time here is passed in, so the real
    // clock plays no part.
    const auto start = AuthPacing::Clock::time_point{} + std::chrono::hours(1);
    const auto peer = asio::ip::make_address("192.0.2.7");
    const auto other = asio::ip::make_address("2001:db8::7");

    // Ten failures sent at once: each answered one interval after the one before.
    std::vector<AuthPacing::Clock::time_point> answers;
    // All ten arrive at `start` from the same address.
    for (int i = 0; i < 10; ++i) answers.push_back(pacing.answer_failure_at(peer, start));
    // For example, the fourth failure (i = 3) is answered at start + 3 * kAuthRetryInterval.
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], start + i * kAuthRetryInterval) << i;

    // Another address waits only for the refusal interval, not for their pauses.
    EXPECT_EQ(pacing.answer_failure_at(other, start), start + kRefusalInterval);
    // Once the pause is over, a failure is answered at once.
    const auto later = answers.back() + kAuthRetryInterval + 1ms;
    EXPECT_EQ(pacing.answer_failure_at(peer, later), later);
    // The failure right after starts a new pause of one retry interval.
    EXPECT_EQ(pacing.answer_failure_at(peer, later), later + kAuthRetryInterval);
}

// Rotating source addresses gains nothing: refusals to all peers together are
// answered a refusal interval apart, each in the first free turn.
TEST(WsApiAuthPacing, FailuresFromManyAddressesAreAnsweredTheRefusalIntervalApart) {
    AuthPacing pacing;
    const auto start = AuthPacing::Clock::time_point{} + std::chrono::hours(1);
    for (std::uint32_t i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        // Arrivals are 10 ms apart, yet each answer lands i refusal intervals after start. For
        // example, the fifth address (i = 4), arriving at start + 40 ms, is answered at start + 4
        // * kRefusalInterval.
        const auto arrives = start + i * 10ms;
        // Thirty distinct IPv4 addresses, one per i, so no address's own pause is involved.
        EXPECT_EQ(pacing.answer_failure_at(asio::ip::address_v4(0x7F010000u + i), arrives),
                  start + i * kRefusalInterval);
    }
    // A turn left free between two answers is taken.
    AuthPacing gaps;
    const auto a = asio::ip::make_address("192.0.2.1");
    EXPECT_EQ(gaps.answer_failure_at(a, start), start);
    // The same address again: its second answer waits for its own pause.
    EXPECT_EQ(gaps.answer_failure_at(a, start), start + kAuthRetryInterval);
    EXPECT_EQ(gaps.answer_failure_at(asio::ip::make_address("192.0.2.2"), start + 50ms),
              start + kRefusalInterval);
    EXPECT_EQ(gaps.answer_failure_at(asio::ip::make_address("192.0.2.3"), start + 950ms),
              start + kAuthRetryInterval + kRefusalInterval);
}

TEST(WsApiAuthPacing, AddressesOfOneIPv6Slash64ShareTheirPace) {
    struct Case {
        const char* name;
        const char* second;
        bool shares;
    };
    const Case cases[] = {
        {.name = "same /64", .second = "2001:db8:1:2:ffff:ffff:ffff:ffff", .shares = true},
        {.name = "next /64", .second = "2001:db8:1:3::1", .shares = false},
        {.name = "an IPv4 address mapped into IPv6", .second = "::ffff:192.0.2.9",
         .shares = false},
    };
    const auto start = AuthPacing::Clock::time_point{} + std::chrono::hours(1);
    // Five refusal intervals after the first failure, so the gap between refusals has long passed;
    // only a shared pause can delay the answer.
    const auto later = start + 5 * kRefusalInterval;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AuthPacing pacing;
        (void)pacing.answer_failure_at(asio::ip::make_address("2001:db8:1:2::1"), start);
        const auto answer = pacing.answer_failure_at(asio::ip::make_address(c.second), later);
        // A sharing address is answered at the end of the first address's pause. One that does not
        // share is answered on arrival, at `later`.
        EXPECT_EQ(answer, c.shares ? start + kAuthRetryInterval : later);
    }
    // A mapped IPv4 address is paced as that IPv4 address.
    AuthPacing pacing;
    (void)pacing.answer_failure_at(asio::ip::make_address("192.0.2.9"), start);
    // The mapped form is answered at the end of the plain IPv4 address's pause, so both count as
    // one peer.
    EXPECT_EQ(pacing.answer_failure_at(asio::ip::make_address("::ffff:192.0.2.9"), later),
              start + kAuthRetryInterval);
}

TEST(WsApiAuthPacing, TheTableOfAddressesStaysWithinItsBound) {
    AuthPacing pacing;
    const auto now = AuthPacing::Clock::time_point{} + std::chrono::hours(1);
    // The answer of the last address sent below, kept to check that its pause was remembered.
    AuthPacing::Clock::time_point last_answer;
    for (std::uint32_t i = 0; i < 3 * kMaxPacedPeers; ++i)
        last_answer = pacing.answer_failure_at(asio::ip::address_v4(0x0A000000u + i), now);
    // Three times the bound of distinct addresses went in, yet only the bound is remembered.
    EXPECT_EQ(pacing.remembered(), kMaxPacedPeers);
    // The addresses seen last are still paced.
    const auto last = asio::ip::address_v4(0x0A000000u + 3 * kMaxPacedPeers - 1);
    // The last address's next failure waits one retry interval after its own answer, so it was
    // among those kept.
    EXPECT_EQ(pacing.answer_failure_at(last, now), last_answer + kAuthRetryInterval);
}

// A full table forgets the address with the earliest answer, whatever its
// place in the table's own order.
TEST(WsApiAuthPacing, AFullTableForgetsTheEarliestAnswerFirst) {
    // A table of four, set through the constructor, so eviction can be traced by hand.
    constexpr std::uint32_t kPeers = 4;
    AuthPacing pacing(kPeers);
    const auto start = AuthPacing::Clock::time_point{} + std::chrono::hours(1);
    // Distinct IPv4 addresses, one per index.
    const auto peer = [](std::uint32_t i) { return asio::ip::address_v4(0x0A000000u + i); };
    // Answered in the order 4, 3, 2, 1, each at its own time.
    std::vector<AuthPacing::Clock::time_point> answered(kPeers + 1);
    // Peers arrive one refusal interval apart, from 4 down to 1. Peer 4's answer is therefore the
    // earliest.
    for (std::uint32_t i = kPeers; i >= 1; --i)
        answered[i] = pacing.answer_failure_at(peer(i), start + (kPeers - i) * kRefusalInterval);
    // A newcomer while every pause still runs: peer 4, answered first, is forgotten.
    const auto now = start + kPeers * kRefusalInterval;
    (void)pacing.answer_failure_at(peer(kPeers + 1), now);
    // The newcomer took peer 4's place, so the count stays at four.
    EXPECT_EQ(pacing.remembered(), kPeers);
    // One refusal interval past the newcomer, so the gap between refusals does not decide the
    // answers below.
    const auto after = now + kRefusalInterval;
    for (std::uint32_t i = 1; i < kPeers; ++i) {
        SCOPED_TRACE(i);
        // Peers 1 to 3 were kept: each waits one retry interval after its earlier answer.
        EXPECT_EQ(pacing.answer_failure_at(peer(i), after), answered[i] + kAuthRetryInterval);
    }
    // Peer 4 was forgotten, so its failure is answered on arrival.
    EXPECT_EQ(pacing.answer_failure_at(peer(kPeers), after), after);
}

TEST(WsApiTokens, OnlyTheSameNonEmptyTokenMatches) {
    struct Case {
        const char* name;
        std::string_view configured, given;
        bool matches;
    };
    // The trailing zero case uses a string_view of length five, so the NUL is a real fifth byte
    // and not an end of string. An empty configured token matches nothing, not even an empty one.
    const Case cases[] = {
        {.name = "same", .configured = "1234", .given = "1234", .matches = true},
        {.name = "last byte differs", .configured = "1234", .given = "1235", .matches = false},
        {.name = "prefix", .configured = "1234", .given = "123", .matches = false},
        {.name = "longer", .configured = "1234", .given = "12345", .matches = false},
        {.name = "trailing zero byte", .configured = "1234", .given = std::string_view("1234\0", 5),
         .matches = false},
        {.name = "empty given", .configured = "1234", .given = "", .matches = false},
        {.name = "none configured", .configured = "", .given = "", .matches = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(token_matches(c.configured, c.given), c.matches);
    }
}

TEST(WsApiTokens, OnlyAnAuthWithAWrongTokenWhileOneIsConfiguredIsPaced) {
    struct Case {
        const char* name;
        std::string configured;
        json message;
        bool paced;
    };
    // Only a well-formed auth whose token fails, or is missing, while a token is configured counts
    // as refused. Other methods and non-object messages never do.
    const Case cases[] = {
        {.name = "wrong token", .configured = "1234",
         .message = {{"method", "auth"}, {"token", "0000"}}, .paced = true},
        {.name = "no token given", .configured = "1234", .message = {{"method", "auth"}},
         .paced = true},
        {.name = "right token", .configured = "1234",
         .message = {{"method", "auth"}, {"token", "1234"}}, .paced = false},
        {.name = "no token configured", .configured = "",
         .message = {{"method", "auth"}, {"token", "0000"}}, .paced = false},
        {.name = "another method", .configured = "1234",
         .message = {{"method", "get"}, {"token", "0000"}}, .paced = false},
        {.name = "not an object", .configured = "1234", .message = json::array({"auth"}),
         .paced = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built with the case's token; the 0.0 is passed as in every Inner here.
        const Inner inner(c.configured, 0.0);
        EXPECT_EQ(is_refused_auth(inner, c.message), c.paced);
    }
}

TEST_F(WsApi, FiftyRestartsOnOnePortEachLeaveAWorkingServer) {
    // Each start after the first is a restart on the same port, which must bind again while the
    // old server's sockets are closing.
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        const auto started = start(api_, no_emit(), port_, "", 0.0);
        ASSERT_TRUE(started) << started.error();
        BeastClient client(port_);
        // Ids start again at 1 with each start. The client of the round before belonged to the
        // stopped server and is no longer registered.
        expect_clients({1});
        ASSERT_TRUE(push_to(api_, 1, "hello"));
        EXPECT_EQ(client.read_text(), "hello");
    }
    // After fifty rounds the last start is still the one running.
    EXPECT_TRUE(status(api_).running);
}

TEST_F(WsApi, StartAndRestartSayWhereTheyListen) {
    tavori_testing::LogCapture log;
    start_server();
    start_server();
    // The exact line, which holds the port; each start must log it once at info level.
    const auto line = "ws control api listening on port " + std::to_string(port_);
    std::size_t count = 0;
    for (const auto& l : log.of(kLogTarget))
        if (l.level == spdlog::level::info && l.message == line) ++count;
    EXPECT_EQ(count, 2u);
}

TEST_F(WsApi, PortHeldByAnotherSocketShowsTheSystemsTextUntilAGoodStart) {
    int holder = -1;
    // holder listens on the IPv4 wildcard at the test's port, so the server's bind there fails
    // with EADDRINUSE.
    ASSERT_EQ(try_bind(AF_INET, port_, &holder), port_);
    const auto failed = start(api_, no_emit(), port_, "", 0.0);
    ASSERT_FALSE(failed);
    // The start's error is the system's text itself, with nothing added.
    EXPECT_EQ(failed.error(), address_in_use_text());
    auto shown = status(api_);
    EXPECT_FALSE(shown.running);
    EXPECT_EQ(shown.error, address_in_use_text());

    ::close(holder);
    // With the holder closed, the port is free and the start succeeds.
    start_server();
    shown = status(api_);
    EXPECT_TRUE(shown.running);
    // A good start clears the earlier error.
    EXPECT_EQ(shown.error, "");
}

TEST_F(WsApi, RestartDisconnectsOldClientsAndCountsIdsFromOneAgain) {
    start_server();
    RawClient first(port_);
    first.handshake();
    BeastClient second(port_);
    expect_clients({1, 2});

    start_server();
    // The old server's goodbye to the raw client is an empty Close, then end of file.
    const auto goodbye = first.read_frame();
    EXPECT_EQ(goodbye.opcode, kClose);
    EXPECT_EQ(goodbye.payload, "");
    EXPECT_TRUE(first.ended());
    // Beast sees the same end as an error.
    EXPECT_TRUE(second.read_error());

    BeastClient after(port_);
    expect_clients({1});
    const auto inner = inner_of(api_);
    // The restarted server serves an empty tree, not the old one's.
    EXPECT_EQ(inner->tree.with_locked([](const SharedTree& tree) { return *tree; }),
              json::object());
}

TEST_F(WsApi, StopWithNothingRunningSucceedsAndClearsTheError) {
    set_last_error(api_, "earlier failure");
    stop(api_);
    const auto shown = status(api_);
    EXPECT_FALSE(shown.running);
    EXPECT_EQ(shown.error, "");
}

TEST_F(WsApi, StopClosesEveryConnectionWithACloseFrame) {
    start_server();
    RawClient raw(port_);
    // "101" in the status line means the upgrade was accepted.
    ASSERT_NE(raw.handshake().find("101"), std::string::npos);
    expect_clients({1});
    stop(api_);
    const auto frame = raw.read_frame();
    EXPECT_EQ(frame.opcode, kClose);
    EXPECT_EQ(frame.payload, "");
    // ended() sees end of file after the Close, so the server closed its side too.
    EXPECT_TRUE(raw.ended());
    EXPECT_FALSE(status(api_).running);
}

TEST_F(WsApi, OneThreadServesBothListenersAndCarriesItsNameCutToFifteenBytes) {
    start_server();
    // Linux keeps 15 bytes of a thread name, so for port 45000 the expected name is
    // "ws-api-accept-4". Exactly one such thread means the IPv4 and IPv6 listeners share it.
    const auto expected = ("ws-api-accept-" + std::to_string(port_)).substr(0, 15);
    EXPECT_TRUE(eventually([&] { return threads_named(expected) == 1; }))
        << threads_named(expected);
}

// --- connections ---

TEST_F(WsApi, HandshakeOnAnyPathWithNothingOfOurOwnInTheAnswer) {
    start_server();
    for (const auto* path : {"/", "/foo", "/a/b?c=d"}) {
        SCOPED_TRACE(path);
        RawClient raw(port_);
        const auto head = raw.handshake(path);
        // The exact bytes are compared, so the answer holds only these three headers whatever the
        // path: no server name, date or echoed path.
        EXPECT_EQ(head,
                  "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    }
}

TEST_F(WsApi, AnEleventhClientIsRefusedAndTheNextNewcomerGetsANewId) {
    start_server();
    std::vector<std::unique_ptr<BeastClient>> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(std::make_unique<BeastClient>(port_));
    expect_clients({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});

    RawClient eleventh(port_);
    // The eleventh still gets its 101; the refusal comes after it as an empty Close.
    ASSERT_NE(eleventh.handshake().find("101"), std::string::npos);
    const auto refusal = eleventh.read_frame();
    EXPECT_EQ(refusal.opcode, kClose);
    EXPECT_EQ(refusal.payload, "");
    EXPECT_TRUE(eleventh.ended());
    // The refused connection never took an id.
    expect_clients({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});

    // Closes the client with id 3.
    ten[2]->ws.close(websocket::close_code::normal);
    expect_clients({1, 2, 4, 5, 6, 7, 8, 9, 10});
    BeastClient newcomer(port_);
    // The newcomer gets 11, not 3: ids are not reused while a server runs.
    expect_clients({1, 2, 4, 5, 6, 7, 8, 9, 10, 11});
}

TEST_F(WsApi, PingIsAnsweredWithAPongOfTheSamePayloadAndBinaryWithNothing) {
    start_server();
    RawClient raw(port_);
    raw.handshake();
    expect_clients({1});
    // The Binary frame gets no reply and does not end the connection, so the next frame read must
    // be the Pong.
    ASSERT_TRUE(raw.send_frame(kBinary, "ignored"));
    ASSERT_TRUE(raw.send_frame(kPing, "abc"));
    const auto pong = raw.read_frame();
    EXPECT_EQ(pong.opcode, kPong);
    EXPECT_EQ(pong.payload, "abc");
    expect_clients({1});
}

TEST_F(WsApi, CloseIsEchoedWithItsCodeAndReason) {
    start_server();
    BeastClient client(port_);
    expect_clients({1});
    // Blocks until the server's Close comes back; reason() then holds the code and reason the
    // server sent.
    client.ws.close({websocket::close_code::going_away, "bye now"});
    EXPECT_EQ(client.ws.reason().code, websocket::close_code::going_away);
    EXPECT_EQ(std::string(client.ws.reason().reason.c_str()), "bye now");
    // The echoed Close also ends the registration.
    expect_clients({});
}

// After the goodbye the server waits for its peer to close, at most its
// farewell's limit: then its end of the connection is closed all the same.
TEST_F(WsApi, APeerThatNeverClosesAfterTheGoodbyeIsLetGoAtTheFarewellsLimit) {
    start_server();
    RawClient closing(port_);
    closing.handshake();
    expect_clients({1});
    // Counted after the handshake, so the server's accepted socket is in the count, and its
    // closing lowers it.
    const auto holding = open_descriptors();
    ASSERT_TRUE(closing.send_frame(kClose, ""));
    EXPECT_EQ(closing.read_frame().opcode, kClose);
    EXPECT_TRUE(closing.ended());  // the server's half-close; this end stays open
    // Allows three farewell limits, so a server that closes at its limit passes with room to
    // spare.
    EXPECT_TRUE(eventually([&] { return open_descriptors() < holding; }, 3 * kFarewellLimit));
}

TEST_F(WsApi, ACloseWithoutCodeIsAnsweredWithoutCodeAndFreesTheSlotAtOnce) {
    start_server();
    RawClient closing(port_);
    closing.handshake();
    expect_clients({1});
    std::vector<std::unique_ptr<BeastClient>> others;
    // Nine more fill the server to ten clients.
    for (int i = 0; i < 9; ++i) others.push_back(std::make_unique<BeastClient>(port_));
    expect_clients({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});

    ASSERT_TRUE(closing.send_frame(kClose, ""));
    const auto answer = closing.read_frame();
    EXPECT_EQ(answer.opcode, kClose);
    EXPECT_EQ(answer.payload, "");
    EXPECT_TRUE(closing.ended());
    // The closing client still holds its TCP connection; its slot is free already.
    RawClient newcomer(port_);
    newcomer.handshake();
    // Id 11: eventually retries until the newcomer is registered, which only the slot freed by the
    // Close allows.
    ASSERT_TRUE(eventually([&] { return push_to(api_, 11, "welcome"); }));
    const auto welcome = newcomer.read_frame();
    EXPECT_EQ(welcome.opcode, kText);
    EXPECT_EQ(welcome.payload, "welcome");
}

TEST_F(WsApi, ABrokenFrameEndsTheClientWithACloseWithoutCode) {
    start_server();
    RawClient raw(port_);
    raw.handshake();
    expect_clients({1});
    ASSERT_TRUE(raw.send("\x81\x03" "abc"));  // unmasked: clients must mask
    const auto answer = raw.read_frame();
    EXPECT_EQ(answer.opcode, kClose);
    EXPECT_EQ(answer.payload, "");
    // The broken frame also ends the registration.
    expect_clients({});
}

TEST_F(WsApi, AClientThatNeverCompletesItsHandshakeHoldsUpNobody) {
    start_server();
    RawClient silent(port_);
    // A request head without its closing blank line: the server is left waiting for the rest.
    ASSERT_TRUE(silent.send("GET / HTTP/1.1\r\nHost: x\r\n"));
    // A second connection that sends nothing at all.
    RawClient idle(port_);
    ASSERT_TRUE(idle.connected());
    BeastClient client(port_);
    // Neither half-done connection took an id, so the Beast client is 1.
    expect_clients({1});
    ASSERT_TRUE(push_to(api_, 1, "through"));
    EXPECT_EQ(client.read_text(), "through");
}

// The idle peers' child raises its soft limit up to the hard one; a hard limit
// below what they need is raised here where the process may. Where it cannot,
// the test skips, but fails under CI, which must run every test.
bool allows_descriptors(rlim_t count) {
    // Enough when the hard limit already allows `count`; the soft limit is raised later, inside
    // the idle peers' child.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max >= count) return true;
    // Raises only the hard limit and keeps the soft one. Raising a hard limit needs privilege, so
    // an unprivileged run falls through to the skip.
    const rlimit raised{.rlim_cur = limit.rlim_cur, .rlim_max = count};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return true;
    // Under CI the failure is recorded and the caller still skips, so the test fails without
    // running on.
    EXPECT_FALSE(under_ci()) << "open-file hard limit below " << count << " and not raisable";
    return false;
}

TEST_F(WsApi, IdleConnectionsBeyondTheHandshakeCapAreClosedOldestFirst) {
    // 1100 peers that send nothing after connecting, and 64 more descriptors for the test's own
    // needs.
    constexpr int kIdle = 1100;
    constexpr std::size_t kSlack = 100;
    if (!allows_descriptors(kIdle + 64)) GTEST_SKIP() << "open-file limit below " << kIdle + 64;
    start_server();
    const auto at_start = open_descriptors();

    IdlePeers idle(port_, kIdle);
    ASSERT_TRUE(idle.opened());
    // Although 1100 peers stay open, the server closes what it cannot seat, so the process's
    // descriptors end within kSlack of the start.
    EXPECT_TRUE(eventually([&] { return open_descriptors() < at_start + kSlack; }))
        << open_descriptors() - at_start << " descriptors above the start";
    // The server closed exactly the oldest: the newest still hold their seats.
    constexpr int kSeats = static_cast<int>(kMaxUnregistered);
    IdlePeers::Closed closed;
    EXPECT_TRUE(eventually([&] {
        // Asks with newest = kSeats, so the last kSeats connections are counted apart from the
        // rest.
        closed = idle.closed(kSeats);
        // Every one of the kIdle - kSeats older connections must be closed.
        return closed.older == kIdle - kSeats;
    })) << closed.older << " of the " << kIdle - kSeats << " oldest closed";
    // None of the newest are closed: eviction takes the oldest first.
    EXPECT_EQ(closed.newest, 0);

    BeastClient client(port_);
    expect_clients({1});
    ASSERT_TRUE(push_to(api_, 1, "served"));
    EXPECT_EQ(client.read_text(), "served");
}

// One "get" as a masked Text frame; the msgID lets replies be matched to requests.
std::string get_frame(std::string_view path, int id) {
    return client_frame(kText, json{{"method", "get"}, {"path", path}, {"msgID", id}}.dump());
}

// Sends `count` gets of `path` at once, from another thread, and reads the
// answers meanwhile; how many were answered with success, in order.
int pipeline_gets(RawClient& client, std::string_view path, int count) {
    std::string requests;
    for (int i = 0; i < count; ++i) requests += get_frame(path, i);
    // Writes on another thread while this one reads. A client that only wrote, with its replies
    // piling up unread, would look stalled to the server.
    std::thread writing([&] { client.send(requests); });
    int answered = 0;
    for (; answered < count; ++answered) {
        const auto frame = client.read_frame();
        if (frame.opcode != kText) break;
        const auto reply = json::parse(frame.payload);
        // Stops at the first reply that is not the next msgID in order, or not a success.
        if (reply["msgID"] != answered || reply["success"] != true) break;
    }
    // Joined after reading. If the server dropped the client, the failed send ends the writer
    // anyway.
    writing.join();
    return answered;
}

TEST_F(WsApi, PipelinedRequestsOfAReadingClientAreAllAnsweredInOrder) {
    start_server();
    RawClient raw(port_);
    raw.handshake();
    expect_clients({1});
    constexpr int kRequests = 10000;
    // 10000 requests, all answered in order, and the client stays registered.
    EXPECT_EQ(pipeline_gets(raw, "/general/_api_version", kRequests), kRequests);
    expect_clients({1});
}

TEST_F(WsApi, ARefusedAuthHoldsUpOnlyItsOwnConnection) {
    // Token "1234", so auths with any other token are refused and paced.
    ASSERT_TRUE(start(api_, no_emit(), port_, "1234", 0.0));
    RawClient guesser(port_);
    guesser.handshake();
    RawClient other(port_);
    other.handshake();
    expect_clients({1, 2});
    const auto auth = [](const char* token, int id) {
        return client_frame(kText, json{{"method", "auth"}, {"token", token}, {"msgID", id}}.dump());
    };
    const auto get = [](int id) {
        return client_frame(kText, json{{"method", "get"}, {"path", "/general/_api_version"},
                                        {"msgID", id}}.dump());
    };
    // Four requests in one write: two wrong tokens, the right one, then a get.
    ASSERT_TRUE(guesser.send(auth("0000", 1) + auth("0001", 2) + auth("1234", 3) + get(4)));
    const auto reply = [](RawClient& client) {
        const auto frame = client.read_frame();
        return frame.opcode == kText ? json::parse(frame.payload) : json();
    };
    const auto first = reply(guesser);
    EXPECT_EQ(first["msgID"], 1);
    // The first refusal is answered at once, with error code 1281.
    EXPECT_EQ(first["error"]["code"], 1281);

    // The second refusal waits for its turn; another client is served meanwhile.
    ASSERT_TRUE(other.send(get(10)));
    EXPECT_EQ(reply(other)["msgID"], 10);
    // (Replies held back by the sender's Nagle wait come within tens of milliseconds.)
    EXPECT_FALSE(guesser.has_pending(200ms));

    // Then the rest in the order sent: the second refusal, the accepted right token, and the get
    // behind it.
    const auto second = reply(guesser);
    EXPECT_EQ(second["msgID"], 2);
    EXPECT_EQ(second["error"]["code"], 1281);
    const auto accepted = reply(guesser);
    EXPECT_EQ(accepted["msgID"], 3);
    EXPECT_EQ(accepted["success"], true);
    EXPECT_EQ(reply(guesser)["msgID"], 4);
}

TEST_F(WsApi, AHandshakeDrippedByteByByteEndsAtItsDeadline) {
    // A server of its own, with the deadline shortened from its ten seconds.
    const auto runtime = own_server("", [](Runtime& r) { r.set_handshake_limit(300ms); });
    ASSERT_TRUE(runtime);

    RawClient dripping(port_);
    ASSERT_TRUE(dripping.connected());
    // The head never ends: the X-Padding value gets no line end, so only the deadline can end it.
    const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
    bool closed = false;
    // Each byte comes well inside the deadline; together they last five times as long.
    for (int i = 0; i < 75 && !closed; ++i) {
        // Sends the head's bytes one by one, cycling through them. A failed send means the server
        // has closed.
        closed = !dripping.send(std::string(1, head[static_cast<std::size_t>(i) % head.size()]));
        std::this_thread::sleep_for(20ms);
        // Zero wait: data or end of file from the server counts as pending, and either means the
        // server has ended the connection.
        closed = closed || dripping.has_pending(0ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(dripping.ended());
    // The test's own runtime is cancelled, and its listeners must close within a second.
    runtime->cancel();
    EXPECT_TRUE(runtime->wait_listeners_closed(1000ms));
}

TEST_F(WsApi, IPv4AndIPv6LoopbackAnswerOnTheSamePort) {
    // A missing IPv6 loopback skips locally but fails under CI.
    if (!has_ipv6_loopback()) {
        ASSERT_FALSE(under_ci()) << "no IPv6 loopback on this machine";
        GTEST_SKIP() << "no IPv6 on this machine";
    }
    start_server();
    BeastClient over_v4(port_, "/", "127.0.0.1");
    BeastClient over_v6(port_, "/", "::1");
    // One client over each family, on one port, both registered.
    expect_clients({1, 2});
}

TEST_F(WsApi, ATextOverFourKibibytesLeavesAsOneFrame) {
    start_server();
    RawClient raw(port_);
    raw.handshake();
    expect_clients({1});
    // 70000 bytes, above 65535, so the frame needs the eight-byte length form as well.
    const std::string big(70000, 'x');
    ASSERT_TRUE(push_to(api_, 1, big));
    const auto frame = raw.read_frame();
    EXPECT_EQ(frame.opcode, kText);
    // FIN set on the first frame read, so the whole text left unfragmented.
    EXPECT_TRUE(frame.fin);
    EXPECT_EQ(frame.payload.size(), big.size());
}

TEST_F(WsApi, AClientThatNeverReadsIsDroppedAtTheQueueBoundWhileOthersGoOn) {
    start_server();
    RawClient stalled(port_);
    // Called before the handshake, as for every stalled client in these tests.
    stalled.stop_reading_small();
    stalled.handshake();
    expect_clients({1});
    BeastClient reader(port_);
    expect_clients({1, 2});

    const std::string text(16384, 'y');
    // 3000 texts of 16 KiB, about 48 MiB in all.
    constexpr int kTexts = 3000;
    std::atomic<int> received{0};
    std::thread reading([&] {
        for (int i = 0; i < kTexts; ++i) {
            if (reader.read_text() != text) return;
            ++received;
        }
    });
    bool refused = false;
    for (int i = 0; i < kTexts; ++i) {
        // Pushes to the stalled client only until its first refusal.
        if (!refused && !push_to(api_, 1, text)) refused = true;
        // Paced like a reading client's updates, so its own queue stays short.
        while (i - received.load() > 64) std::this_thread::sleep_for(1ms);
        // The reading client's pushes are never refused.
        ASSERT_TRUE(push_to(api_, 2, text)) << i;
    }
    reading.join();
    // The stalled client's queue reached its bound.
    EXPECT_TRUE(refused);
    EXPECT_EQ(received.load(), kTexts);
    // The refused client was dropped, and only the reader is left.
    expect_clients({2});
}

// --- clients that misbehave: streams, stalls, restarts meanwhile ---

// A server of this test's own on `port`, adjusted through its seams before it runs.
std::shared_ptr<Runtime> run_own_server(std::uint16_t port,
                                        const std::function<void(Runtime&)>& adjust) {
    // Same steps as own_server, with an empty token, for tests outside the fixture's member.
    auto listener = listen_on(Family::V4, port);
    if (!listener) return nullptr;
    auto runtime = std::make_shared<Runtime>(no_emit(), std::make_shared<Inner>("", 0.0));
    adjust(*runtime);
    std::vector<Listener> listeners;
    listeners.push_back({std::move(*listener), Family::V4});
    if (!runtime->run(std::move(listeners), port)) return nullptr;
    return runtime;
}

// Ids in the order Clients iterates them, as in client_ids, but from a given Inner.
std::vector<std::uint32_t> registered(const Inner& inner) {
    std::vector<std::uint32_t> ids;
    inner.clients.with_locked([&](const Clients& clients) {
        for (const auto& [id, client] : clients) ids.push_back(id);
    });
    return ids;
}

// Asks `count` gets one after the other; how many were answered, each within
// the client's wait for a frame and all of them within `limit`.
int ask_gets(RawClient& client, int count, std::chrono::seconds limit) {
    // The deadline is checked before each request, so a slow server gives a count below `count`
    // instead of running on.
    const auto end = std::chrono::steady_clock::now() + limit;
    int answered = 0;
    for (; answered < count && std::chrono::steady_clock::now() < end; ++answered) {
        if (!client.send(get_frame("/general/_api_version", answered))) break;
        const auto frame = client.read_frame();
        // Stops at any reply that is not Text or carries another msgID.
        if (frame.opcode != kText || json::parse(frame.payload)["msgID"] != answered) break;
    }
    return answered;
}

// One client on its own thread sending the same frame over and over, as fast as
// the server takes it; with `reconnect`, it connects again whenever it is dropped.
class Streamer {
  public:
    // thread_ is initialised last among the members, so run() starts with every field set.
    Streamer(std::uint16_t port, std::string frame, bool reconnect)
        : port_(port), frame_(std::move(frame)), reconnect_(reconnect), thread_([this] { run(); }) {}
    ~Streamer() { stop(); }
    Streamer(const Streamer&) = delete;
    Streamer& operator=(const Streamer&) = delete;

    // run() checks the flag between sends, so stop returns once the current send ends.
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::uint64_t sent() const { return sent_; }
    int connections() const { return connections_; }
    // Connections the server ended while the stream ran.
    int drops() const { return drops_; }

  private:
    // All counters are atomic because the test reads them while this thread writes them.
    void run() {
        // The burst repeats the frame to at least 64 KiB. For example, a 7-byte frame is repeated
        // 9363 times, making 65541 bytes.
        std::string burst;
        while (burst.size() < 65536) burst += frame_;
        do {
            RawClient client(port_);
            // After a failed connect or handshake, `continue` goes to the loop's condition.
            // Without reconnect, run then ends with no connection counted.
            if (!client.connected() || client.handshake().find("101") == std::string::npos) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            // Counted once the handshake succeeds. The sends that follow stop at stop() or at the
            // first failed send.
            ++connections_;
            while (!stopping_ && client.send(burst)) sent_ += burst.size();
            // Reached when stopped or when a send failed; only a failure counts as a drop.
            if (!stopping_) ++drops_;
        } while (reconnect_ && !stopping_);
    }

    std::uint16_t port_;
    std::string frame_;
    bool reconnect_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<int> connections_{0};
    std::atomic<int> drops_{0};
    std::thread thread_;  // last: it starts with the fields above set
};

// 1 MiB sent shows that the stream is well under way before the other client comes.
constexpr std::uint64_t kStreamStarted = 1 << 20;

TEST_F(WsApi, OneClientStreamingFramesHoldsUpNoOtherClient) {
    struct Case {
        const char* name;
        std::string frame;
    };
    const Case cases[] = {
        {.name = "empty masked Pongs", .frame = client_frame(kPong, "")},
        {.name = "one-byte texts that are not JSON", .frame = client_frame(kText, "x")},
    };
    start_server();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Streamer streamer(port_, c.frame, false);
        // The stream must be flowing before the other client connects, so the gets compete with
        // it.
        ASSERT_TRUE(eventually([&] { return streamer.sent() > kStreamStarted; }));
        RawClient other(port_);
        ASSERT_NE(other.handshake().find("101"), std::string::npos);
        // 100 gets, one after the other, within 30 seconds.
        EXPECT_EQ(ask_gets(other, 100, 30s), 100);
        // The streamer was never dropped, so the other client was served beside it, not instead of
        // it.
        EXPECT_EQ(streamer.drops(), 0);  // the stream went on all along
    }
}

TEST_F(WsApi, RestartsWhileAClientStreamsEachLeaveAServedClient) {
    start_server();
    // Reconnects, so each restart's Close is followed by a new connection on the new server.
    Streamer streamer(port_, client_frame(kPong, ""), true);
    ASSERT_TRUE(eventually([&] { return streamer.sent() > kStreamStarted; }));
    // Each round lasts about kFarewellLimit: the old server waits that long
    // for the streamer, which never reads its Close, before closing it.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Each start restarts the server under the streamer.
        const auto started = start(api_, no_emit(), port_, "", 0.0);
        ASSERT_TRUE(started) << started.error();
        // The streamer is back on the new server before the next client comes.
        ASSERT_TRUE(eventually([&] { return streamer.connections() >= round + 2; }));
        RawClient served(port_);
        ASSERT_NE(served.handshake().find("101"), std::string::npos);
        // A fresh client gets its get answered after each restart.
        EXPECT_EQ(ask_gets(served, 1, 30s), 1);
    }
    EXPECT_TRUE(status(api_).running);
}

TEST_F(WsApi, ARegisteredClientIsNotClosedByTheHandshakeDeadline) {
    // The handshake deadline is cut to 200 ms.
    const auto runtime = run_own_server(port_, [](Runtime& r) { r.set_handshake_limit(200ms); });
    ASSERT_TRUE(runtime);
    RawClient raw(port_);
    ASSERT_NE(raw.handshake().find("101"), std::string::npos);
    // Registration is awaited first: the deadline must no longer apply once the client is
    // registered.
    ASSERT_TRUE(eventually([&] { return registered(*runtime->inner()).size() == 1; }));
    // Sleeps twice the deadline, so a deadline still in force would have closed the connection.
    std::this_thread::sleep_for(400ms);
    ASSERT_TRUE(raw.send_frame(kPing, "late"));
    const auto pong = raw.read_frame();
    // Still served: the Ping's payload comes back in the Pong.
    EXPECT_EQ(pong.opcode, kPong);
    EXPECT_EQ(pong.payload, "late");
    runtime->cancel();
    EXPECT_TRUE(runtime->wait_listeners_closed(1000ms));
}

// The server's end of the TCP connection whose client end is bound to `client_port`.
int accepted_descriptor(std::uint16_t server_port, std::uint16_t client_port) {
    // The server runs in this process, so its accepted socket is among these descriptors.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in local{}, peer{};
        socklen_t length = sizeof local;
        // Non-sockets and IPv6 sockets fail here and are skipped.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            local.sin_family != AF_INET)
            continue;
        length = sizeof peer;
        // Listening sockets have no peer, so getpeername fails and they are skipped.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
        // Matched by the server's port on its own side and the client's port on the peer's side.
        if (ntohs(local.sin_port) == server_port && ntohs(peer.sin_port) == client_port) return fd;
    }
    return -1;
}

int int_option(int fd, int level, int option) {
    int value = -1;
    socklen_t length = sizeof value;
    // -1 when the option cannot be read.
    return ::getsockopt(fd, level, option, &value, &length) == 0 ? value : -1;
}

TEST_F(WsApi, AcceptedConnectionsProbeAnIdlePeerWithKeepAlive) {
    start_server();
    BeastClient client(port_);
    expect_clients({1});
    // The client's local port is the server end's peer port.
    const int fd = accepted_descriptor(port_, client.ws.next_layer().local_endpoint().port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    // In seconds: probing starts after 30 idle seconds and repeats every 10. After 3 unanswered
    // probes the kernel gives up, so a dead peer is found after about 30 + 3 × 10 = 60 seconds.
    EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_KEEPIDLE), 30);
    EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_KEEPINTVL), 10);
    EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_KEEPCNT), 3);
    // 0 leaves the kernel's default for unacknowledged data.
    EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 0);
}

TEST_F(WsApi, APeerThatTakesNothingIsDroppedAfterTheStallLimitWhileAnotherIsServed) {
    const auto runtime =
        run_own_server(port_, [](Runtime& r) { r.set_stall_limits(100ms, 1000ms); });
    ASSERT_TRUE(runtime);
    const auto& inner = *runtime->inner();
    RawClient stalled(port_);
    // Set before the handshake, so the client takes little while it does not read.
    stalled.stop_reading_small();
    ASSERT_NE(stalled.handshake().find("101"), std::string::npos);
    ASSERT_TRUE(eventually([&] { return registered(inner) == std::vector<std::uint32_t>{1}; }));
    std::string gets;
    // 20000 gets, whose replies are far more than a non-reading client can take.
    for (int i = 0; i < 20000; ++i) gets += get_frame("/general/_api_version", i);
    // Blocks once the server stops taking its requests; fails when it is dropped.
    std::thread sending([&] { stalled.send(gets); });

    RawClient other(port_);
    ASSERT_NE(other.handshake().find("101"), std::string::npos);
    EXPECT_EQ(ask_gets(other, 10, 30s), 10);
    // Up to ten seconds for the stalled client to be dropped, leaving only the other one.
    const bool dropped =
        eventually([&] { return registered(inner) == std::vector<std::uint32_t>{2}; }, 10s);
    EXPECT_TRUE(dropped);
    if (!dropped) runtime->cancel();  // lets the blocked sender go
    sending.join();
    // The other client is still served after the drop.
    EXPECT_EQ(ask_gets(other, 1, 30s), 1);
    runtime->cancel();
    EXPECT_TRUE(runtime->wait_listeners_closed(1000ms));
}

// A fader tree whose whole reply is about 80 KB.
json large_tree() {
    // Every card's name is 250 bytes, so 300 cards make about 75 KB of names, about 80 KB with the
    // keys.
    json tree = json::object();
    for (int card = 1; card <= 300; ++card)
        tree[std::to_string(card)] = {{"name", std::string(250, 'n')}, {"on", true}};
    return tree;
}

void serve_tree(AppWsApi& api, json tree) {
    // Swaps in a new shared tree under the lock, so later gets of the faders path reply with it.
    inner_of(api)->tree.with_locked(
        [&](SharedTree& served) { served = std::make_shared<const json>(std::move(tree)); });
}

TEST_F(WsApi, AReadingClientPipeliningLargeTreeRequestsGetsThemAll) {
    start_server();
    serve_tree(api_, large_tree());
    RawClient raw(port_);
    raw.handshake();
    expect_clients({1});
    constexpr int kRequests = 200;  // about 16 MB of answers, four times the byte bound
    EXPECT_EQ(pipeline_gets(raw, "/audio/mixers/0/faders", kRequests), kRequests);
    expect_clients({1});
}

TEST_F(WsApi, AStalledClientIsDroppedByTheByteBoundBeforeTheCountBound) {
    start_server();
    serve_tree(api_, large_tree());
    RawClient stalled(port_);
    stalled.stop_reading_small();
    stalled.handshake();
    expect_clients({1});
    std::string requests;
    // 200 gets of the large tree, about 16 MB of replies that the stalled client never reads.
    for (int i = 0; i < 200; ++i) requests += get_frame("/audio/mixers/0/faders", i);
    std::thread writing([&] { stalled.send(requests); });
    // Together far more bytes than the byte bound, in fewer texts than the count bound.
    const std::string text(16384, 'z');
    // Half the count bound of 16 KiB texts: the byte bound must refuse before the count bound
    // could.
    constexpr std::size_t kPushes = kMaxQueuedTexts / 2;
    bool refused = false;
    // Stops at the first refusal.
    for (std::size_t i = 0; i < kPushes && !refused; ++i) refused = !push_to(api_, 1, text);
    EXPECT_TRUE(refused);
    // The refused client is dropped.
    expect_clients({});
    if (!client_ids(api_).empty()) stop(api_);  // lets the blocked sender go
    writing.join();
}

TEST_F(WsApi, PythonWebsocketsPeerSeesPongAndItsCloseEchoed) {
    start_server();
    // TAVORI_TEST_PEERS comes from the build. stderr is joined to stdout, so a Python error shows
    // up in the compared output.
    const std::string command = std::string("/usr/bin/python3 ") + TAVORI_TEST_PEERS +
                                "/ws_client.py " + std::to_string(port_) + " 2>&1";
    // pclose as the deleter waits for the script to exit.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_NE(pipe, nullptr);
    std::string output;
    // fgets reads until the script exits and closes its output.
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe.get()) != nullptr) output += chunk;
    // The script's whole output: the Pong's payload, then the code and reason of the Close it got
    // back.
    EXPECT_EQ(output, "pong b'abc'\nclosed 4000 bye\n");
    // The script's close also ended its registration.
    expect_clients({});
}

// --- bounds on what one peer may send ---

// No request needs more than a few hundred bytes; one large message must not
// hold the shared thread, nor a flood of them take the program's memory.
constexpr std::size_t kLargestMessage = std::size_t{64} << 10;

// A "get" padded with an ignored key to exactly `bytes` bytes of text.
std::string get_of_size(std::size_t bytes) {
    // `bytes` must be at least the length of this unpadded text.
    std::string text =
        json{{"method", "get"}, {"path", "/general/_api_version"}, {"msgID", 1}, {"pad", ""}}
            .dump();
    // find gives the start of "pad":"", and the 7 characters "pad":" are skipped, so the padding
    // goes between the empty string's quotes. For example, an unpadded text of 70 bytes grows to
    // 65536 with 65466 'p's.
    text.insert(text.find(R"("pad":"")") + 7, bytes - text.size(), 'p');
    return text;
}

// The text sent as one frame, or cut in four fragments.
std::string as_frames(const std::string& text, bool fragmented) {
    if (!fragmented) return client_frame(kText, text);
    // The last fragment takes the remainder. For example, 65537 bytes give three fragments of
    // 16384 and a last one of 16385.
    const std::size_t quarter = text.size() / 4;
    return client_frame(kText, text.substr(0, quarter), false) +
           client_frame(kContinuation, text.substr(quarter, quarter), false) +
           client_frame(kContinuation, text.substr(2 * quarter, quarter), false) +
           client_frame(kContinuation, text.substr(3 * quarter));
}

TEST_F(WsApi, AMessageOfTheLargestSizeIsServedAndOneByteMoreEndsTheConnection) {
    start_server();
    // Both forms, as the limit applies to the whole message and not to each frame.
    for (const bool fragmented : {false, true}) {
        SCOPED_TRACE(fragmented ? "fragments" : "one frame");
        RawClient fits(port_);
        fits.handshake();
        const auto largest = get_of_size(kLargestMessage);
        ASSERT_EQ(largest.size(), kLargestMessage);
        // Written on another thread, because a 64 KiB message may not fit the socket buffers
        // before the server starts reading.
        std::thread writing([&] { fits.send(as_frames(largest, fragmented)); });
        const auto reply = fits.read_frame();
        writing.join();
        ASSERT_EQ(reply.opcode, kText);
        // The padded get is still served; the ignored key does not change the answer.
        EXPECT_EQ(json::parse(reply.payload)["payload"], "1.0.0");

        RawClient over(port_);
        over.handshake();
        // One byte over the limit, in the same form.
        const auto too_big = as_frames(get_of_size(kLargestMessage + 1), fragmented);
        std::thread sending([&] { over.send(too_big); });
        const auto goodbye = over.read_frame();
        EXPECT_EQ(goodbye.opcode, kClose);
        EXPECT_EQ(goodbye.payload, "");
        EXPECT_TRUE(over.ended());
        sending.join();
    }
}

// --- refused auths across connections ---

std::string auth_frame(const char* token, int id) {
    return client_frame(kText, json{{"method", "auth"}, {"token", token}, {"msgID", id}}.dump());
}

json reply_of(RawClient& client) {
    const auto frame = client.read_frame();
    // A frame other than Text gives a null JSON value, so the field checks after it fail instead
    // of throwing.
    return frame.opcode == kText ? json::parse(frame.payload) : json();
}

TEST_F(WsApi, RefusedAuthsOfTwoConnectionsFromOneAddressAreAnsweredAnIntervalApart) {
    ASSERT_TRUE(start(api_, no_emit(), port_, "1234", 0.0));
    RawClient first(port_, "127.0.0.1");
    first.handshake();
    RawClient second(port_, "127.0.0.1");
    second.handshake();
    expect_clients({1, 2});
    ASSERT_TRUE(first.send(auth_frame("0000", 1)));
    // The first refusal is answered at once.
    EXPECT_EQ(reply_of(first)["error"]["code"], 1281);
    // The second connection's refusal waits for the address's pause, set by the first connection.
    ASSERT_TRUE(second.send(auth_frame("0001", 2)));
    // Well past the pace between any two refusals, well before the address's own.
    EXPECT_FALSE(second.has_pending(5 * kRefusalInterval));
    EXPECT_EQ(reply_of(second)["error"]["code"], 1281);
}

TEST_F(WsApi, ARightTokenFromANewAddressIsAcceptedWhileRefusalsWaitTheirTurn) {
    // A server of its own, with the pace between refusals stretched to seconds.
    const auto runtime = own_server("1234", [](Runtime& r) { r.set_refusal_interval(3s); });
    ASSERT_TRUE(runtime);
    const auto& inner = runtime->inner();

    // Three distinct loopback source addresses, so no two share a pause.
    RawClient first(port_, "127.0.0.2");
    first.handshake();
    RawClient second(port_, "127.0.0.3");
    second.handshake();
    RawClient newcomer(port_, "127.0.0.4");
    newcomer.handshake();
    // All three registered, checked on the own runtime's Inner.
    ASSERT_TRUE(eventually(
        [&] { return inner->clients.with_locked([](const Clients& c) { return c.size(); }) == 3; }));

    ASSERT_TRUE(first.send(auth_frame("0000", 1)));
    EXPECT_EQ(reply_of(first)["error"]["code"], 1281);
    ASSERT_TRUE(second.send(auth_frame("0001", 2)));
    ASSERT_TRUE(newcomer.send(auth_frame("1234", 3)));
    // The right token is accepted at once, while the second address's refusal still waits its
    // 3-second turn.
    EXPECT_EQ(reply_of(newcomer)["success"], true);
    // The other address's refusal still waits for its turn.
    EXPECT_FALSE(second.has_pending(0ms));
    // The waiting refusal arrives afterwards.
    EXPECT_EQ(reply_of(second)["error"]["code"], 1281);
    runtime->cancel();
    EXPECT_TRUE(runtime->wait_listeners_closed(1000ms));
}


// --- refused handshakes ---

constexpr std::string_view kUpgradeRequest =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// With ten clients registered, every further handshake is refused; peers that
// never read or close their refused connections must not take the program's
// descriptors, and each still reads its Close before the server closes it.
TEST_F(WsApi, AFloodOfRefusedHandshakesHoldsNoMoreThanTheBoundWhileAClientIsServed) {
    constexpr int kFlood = 1100;
    constexpr std::size_t kSlack = 16;
    // 1100 peers, and 64 more descriptors for the test's own needs.
    if (!allows_descriptors(kFlood + 64)) GTEST_SKIP() << "open-file limit below " << kFlood + 64;
    start_server();
    RawClient served(port_);
    ASSERT_NE(served.handshake().find("101"), std::string::npos);
    std::vector<std::unique_ptr<BeastClient>> others;
    for (int i = 0; i < 9; ++i) others.push_back(std::make_unique<BeastClient>(port_));
    expect_clients({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // Counted with all ten clients registered, so every later handshake is refused.
    const auto at_start = open_descriptors();

    std::atomic<bool> flooding{true};
    std::size_t peak = 0;
    // Samples the descriptor count every millisecond. `peak` is read only after the join.
    std::thread watching([&] {
        while (flooding) {
            peak = std::max(peak, open_descriptors());
            std::this_thread::sleep_for(1ms);
        }
    });
    // Each peer sends the full upgrade request and never reads or closes.
    IdlePeers flood(port_, kFlood, kUpgradeRequest);
    // The result is asserted only after the watcher thread is joined; an assertion returning
    // earlier would leave that thread joinable.
    const bool opened = flood.opened();
    EXPECT_EQ(ask_gets(served, 100, 30s), 100);
    IdlePeers::Closed closed;
    EXPECT_TRUE(eventually([&] {
        // newest = 0 counts every connection as older.
        closed = flood.closed(0);
        return closed.older == kFlood;
    })) << closed.older << " of " << kFlood << " closed";
    flooding = false;
    watching.join();
    ASSERT_TRUE(opened);
    // Each refused peer read its 101 and then the empty Close before the server closed it.
    EXPECT_EQ(closed.after_close, kFlood);
    // At most the seat bound of refused connections was held at once, plus slack.
    EXPECT_LE(peak, at_start + kMaxUnregistered + kSlack) << peak - at_start << " above the start";
    EXPECT_EQ(ask_gets(served, 1, 30s), 1);
    // The ten clients are all still registered.
    expect_clients({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
}

// --- stopping connections the stall check closed ---

// Bytes the server's end of a connection has sent that its peer has not taken.
int unsent_bytes(int fd) {
    int unsent = -1;
    // SIOCOUTQ gives the bytes still in the socket's send queue; -1 if the call fails.
    return ::ioctl(fd, SIOCOUTQ, &unsent) == 0 ? unsent : -1;
}

// Queues far more texts than the client's small receive buffer holds, less
// than the server's send buffer; true once its peer takes no more of them.
bool fill_peer(Inner& inner, std::uint32_t id, int server_end) {
    // 64 texts of 1 KiB each, queued directly under the lock. at() throws if the id is not
    // registered.
    inner.clients.with_locked([&](Clients& clients) {
        for (int i = 0; i < 64; ++i) clients.at(id).tx.push(std::string(1024, 'p'));
    });
    int unsent = -1;
    return eventually([&] {
        // Keeps the sample before this one: the peer has stopped taking once three samples, 100 ms
        // apart, show the same nonzero count.
        const int before = std::exchange(unsent, unsent_bytes(server_end));
        std::this_thread::sleep_for(100ms);
        return unsent > 0 && unsent == before && unsent == unsent_bytes(server_end);
    });
}

// Connections whose refused auths wait their turn are dropped by the stall
// check (their peers take nothing) and end; the server's stop then ends the
// rest. Neither walk over the connections may see one end inside it.
TEST_F(WsApi, ConnectionsTheStallCheckDropsWhileTheirRefusedAuthsWaitEndAsDoesTheStop) {
    const auto runtime = own_server("1234", [](Runtime& r) {
        r.set_stall_limits(50ms, 300ms);
        // The first refusal is answered at once; each later one waits 60 seconds, far beyond the
        // test.
        r.set_refusal_interval(60s);  // every refusal after the first waits past the stop
    });
    ASSERT_TRUE(runtime);
    const auto inner = runtime->inner();
    RawClient first(port_);
    first.handshake();
    // The first refusal takes its turn now, so every later refusal waits.
    ASSERT_TRUE(first.send(auth_frame("0000", 1)));
    EXPECT_EQ(reply_of(first)["error"]["code"], 1281);

    struct Stalled {
        std::unique_ptr<RawClient> client;
        std::uint32_t id;
        int server_end;
    };
    std::vector<Stalled> stalled;
    // Ids 2 to 4 follow the first client's id 1.
    for (std::uint32_t id = 2; id <= 4; ++id) {
        auto client = std::make_unique<RawClient>(port_);
        client->stop_reading_small();
        ASSERT_NE(client->handshake().find("101"), std::string::npos);
        // With id 1 registered, the new client has id `id` once the count reaches it.
        ASSERT_TRUE(eventually([&] { return registered(*inner).size() == id; }));
        // The server's end is found now, while the connection is open, so its send queue can be
        // watched.
        const int server_end = accepted_descriptor(port_, client->local_port());
        ASSERT_GE(server_end, 0);
        // Each wrong auth waits its turn while the peer takes nothing.
        ASSERT_TRUE(client->send(auth_frame("0001", 2)));
        stalled.push_back({std::move(client), id, server_end});
    }
    // Texts go out while the refusals wait, until the peers take no more.
    for (const auto& s : stalled) ASSERT_TRUE(fill_peer(*inner, s.id, s.server_end));
    // The stall check closes the server's end: it disappears from this process's descriptors.
    for (const auto& s : stalled)
        EXPECT_TRUE(eventually(
            [&] { return accepted_descriptor(port_, s.client->local_port()) < 0; }))
            << "client " << s.id << " was not closed";
    // Only the first client, which reads, is left registered.
    EXPECT_TRUE(eventually([&] { return registered(*inner) == std::vector<std::uint32_t>{1}; }));

    // cancel ends the remaining connection, and then no client is registered.
    runtime->cancel();
    EXPECT_TRUE(runtime->wait_listeners_closed(1000ms));
    EXPECT_TRUE(eventually([&] { return registered(*inner).empty(); }));
}

}  // namespace
}  // namespace tavori_core::ws_api
