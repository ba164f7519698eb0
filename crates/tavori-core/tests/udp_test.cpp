// The UDP command server: the datagram grammar, the settings section, and real
// datagrams on loopback through bind, rebind, stop and failed set-ups.
#include "tavori_core/udp.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tavori_core/config.hpp"
#include "tavori_testing/files.hpp"
#include "tavori_testing/log_capture.hpp"
#include "tavori_testing/temp_home.hpp"
#include "udp/internal.hpp"

namespace tavori_core::udp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = json::Json;
using Parsed = std::optional<std::pair<CommandKind, std::uint32_t>>;

// Logger name that every log check in this file filters on; the server's lines are expected under
// it.
constexpr std::string_view kTarget = "tavori_core::udp";
const in_addr_t kLoopback = htonl(INADDR_LOOPBACK);

// Each row is one datagram text. White space at either end is trimmed, including no-break space,
// ideographic space and NEL, and the keyword ignores case. The card must be 1 to 99 after any
// number of leading zeros. An inner blank, a sign, a trailing letter or NUL, a non-ASCII digit or
// a zero-width space gives nullopt.
TEST(ParseCommand, AcceptsKeywordAndCardNumberOnly) {
    struct Case {
        const char* name;
        std::string text;
        Parsed expected;
    };
    // The last numeric rows sit at and past the integer limits: 4294967295 is the largest 32-bit
    // value and 4294967296 one more, so a reading that overflowed into a small card would show
    // here.
    const Case cases[] = {
        {.name = "lower case", .text = "play1", .expected = std::pair{CommandKind::Play, 1u}},
        {.name = "mixed case", .text = "Play01", .expected = std::pair{CommandKind::Play, 1u}},
        {.name = "two zeros", .text = "PLAY001", .expected = std::pair{CommandKind::Play, 1u}},
        {.name = "blank before, CR LF after",
         .text = " Stop07\r\n",
         .expected = std::pair{CommandKind::Stop, 7u}},
        {.name = "many leading zeros",
         .text = "PLAY000000000005",
         .expected = std::pair{CommandKind::Play, 5u}},
        {.name = "last card", .text = "STOP99", .expected = std::pair{CommandKind::Stop, 99u}},
        {.name = "no-break spaces around",
         .text = "\u00a0PLAY12\u00a0",
         .expected = std::pair{CommandKind::Play, 12u}},
        {.name = "ideographic spaces around",
         .text = "\u3000stop3\u3000",
         .expected = std::pair{CommandKind::Stop, 3u}},
        {.name = "tab, vertical tab, form feed, NEL",
         .text = "\t\v\fPLAY4\u0085",
         .expected = std::pair{CommandKind::Play, 4u}},
        {.name = "keyword alone", .text = "PLAY", .expected = std::nullopt},
        {.name = "card 0", .text = "PLAY0", .expected = std::nullopt},
        {.name = "card 100", .text = "PLAY100", .expected = std::nullopt},
        {.name = "inner blank", .text = "PLAY 1", .expected = std::nullopt},
        {.name = "plus sign", .text = "PLAY+1", .expected = std::nullopt},
        {.name = "minus sign", .text = "PLAY-1", .expected = std::nullopt},
        {.name = "letter after digits", .text = "PLAY1X", .expected = std::nullopt},
        {.name = "longer word", .text = "PLAYER1", .expected = std::nullopt},
        {.name = "other keyword", .text = "PAUSE1", .expected = std::nullopt},
        {.name = "beyond 64 bits", .text = "PLAY99999999999", .expected = std::nullopt},
        {.name = "just beyond 32 bits", .text = "PLAY4294967296", .expected = std::nullopt},
        {.name = "largest 32-bit number", .text = "PLAY4294967295", .expected = std::nullopt},
        {.name = "empty", .text = "", .expected = std::nullopt},
        {.name = "white space only", .text = " \r\n\u3000", .expected = std::nullopt},
        {.name = "non-ASCII digit", .text = "PLAY\u0661", .expected = std::nullopt},
        {.name = "NUL after", .text = std::string("PLAY1\0", 6), .expected = std::nullopt},
        {.name = "zero-width space is not white space",
         .text = "\u200bPLAY1",
         .expected = std::nullopt},
    };
    for (const auto& c : cases) {
        // Tags a failure with the row's name; EXPECT rather than ASSERT lets the loop finish, so
        // every bad row is reported.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_command(c.text), c.expected);
    }
}

// The JSON is compact, with action before player; action_of gives the lower-case words used as
// action.
TEST(CommandEvent, WritesActionThenPlayer) {
    EXPECT_EQ(action_of(CommandKind::Play), "play");
    EXPECT_EQ(action_of(CommandKind::Stop), "stop");
    EXPECT_EQ((CommandEvent{.action = "stop", .player = 12}).to_json().dump(),
              R"({"action":"stop","player":12})");
}

// Settings come either as an object, with keys in any order and extra keys ignored, or as a
// two-element array [port, enabled]. Error texts are compared verbatim. The empty object shows
// port is reported before enabled, and port must fit 0 to 65535.
TEST(UdpSettings, ReadsBothFormsWithTheReadersTexts) {
    struct Case {
        const char* name;
        const char* json;
        std::expected<Settings, std::string> expected;
    };
    // Wraps the text in std::unexpected so a table row can hold an error as readily as a Settings
    // value.
    const auto error = [](std::string text) { return std::unexpected(std::move(text)); };
    const Case cases[] = {
        {.name = "object", .json = R"({"port": 9300, "enabled": false})", .expected = Settings{9300, false}},
        {.name = "object with other keys",
         .json = R"({"enabled": true, "x": [], "port": 0})",
         .expected = Settings{0, true}},
        {.name = "array", .json = "[65535, true]", .expected = Settings{65535, true}},
        {.name = "no port", .json = R"({"enabled": true})", .expected = error("missing field `port`")},
        {.name = "neither: port first", .json = "{}", .expected = error("missing field `port`")},
        {.name = "no enabled", .json = R"({"port": 9300})", .expected = error("missing field `enabled`")},
        {.name = "port too large",
         .json = R"({"port": 65536, "enabled": true})",
         .expected = error("invalid value: integer `65536`, expected u16")},
        {.name = "negative port",
         .json = R"({"port": -1, "enabled": true})",
         .expected = error("invalid value: integer `-1`, expected u16")},
        {.name = "fractional port",
         .json = R"({"port": 9300.5, "enabled": true})",
         .expected = error("invalid type: floating point `9300.5`, expected u16")},
        {.name = "port as text",
         .json = R"({"port": "9300", "enabled": true})",
         .expected = error("invalid type: string \"9300\", expected u16")},
        {.name = "enabled as number",
         .json = R"({"port": 9300, "enabled": 1})",
         .expected = error("invalid type: integer `1`, expected a boolean")},
        {.name = "short array",
         .json = "[9300]",
         .expected = error("invalid length 1, expected struct Settings with 2 elements")},
        {.name = "long array",
         .json = "[9300, true, 1]",
         .expected = error("invalid length 3, expected fewer elements in array")},
        {.name = "text", .json = R"("on")", .expected = error("invalid type: string \"on\", expected struct Settings")},
        {.name = "null", .json = "null", .expected = error("invalid type: null, expected struct Settings")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Settings::from_json(Json::parse(c.json)), c.expected);
    }
    // Writing keeps the field order port, then enabled.
    EXPECT_EQ((Settings{9300, false}).to_json().dump(), R"({"port":9300,"enabled":false})");
}

// Every test runs with HOME at a fresh temporary folder, so the settings
// document is its own.
class WithHome : public ::testing::Test {
  protected:
    // An empty path would make settings_file relative to the working folder, so the test stops
    // before anything is written.
    void SetUp() override { ASSERT_FALSE(home_.path().empty()); }

    // The settings document under the temporary home, the file load_settings is expected to read.
    fs::path settings_file() const {
        return home_.path() / "Library/Application Support/Tessaloran/Velantrix/Tavori/settings.json";
    }
    void store(std::string_view content) const {
        // A fresh home has none of these folders yet.
        fs::create_directories(settings_file().parent_path());
        tavori_testing::write_file(settings_file(), content);
    }

    tavori_testing::TempHome home_{"udp_test"};
};

using LoadSettings = WithHome;

// The udp section counts only when it reads as whole Settings. A partial or out-of-range section,
// a missing section, a root that is not an object, or a file that is not JSON all give the
// default: port 9257, enabled.
TEST_F(LoadSettings, TakesTheSectionWholeOrTheWholeDefault) {
    struct Case {
        const char* name;
        std::optional<const char*> file;
        Settings expected;
    };
    const Case cases[] = {
        {.name = "no file", .file = std::nullopt, .expected = {9257, true}},
        {.name = "stored section",
         .file = R"({"mode": "dark", "udp": {"enabled": false, "port": 9300}})",
         .expected = {9300, false}},
        {.name = "array section", .file = R"({"udp": [9301, true]})", .expected = {9301, true}},
        {.name = "partial section", .file = R"({"udp": {"port": 9300}})", .expected = {9257, true}},
        {.name = "bad value", .file = R"({"udp": {"port": 70000, "enabled": false}})", .expected = {9257, true}},
        {.name = "no section", .file = R"({"mode": "dark"})", .expected = {9257, true}},
        {.name = "not an object", .file = R"([{"udp": {"port": 9300, "enabled": false}}])", .expected = {9257, true}},
        {.name = "not JSON", .file = R"({"udp": {"port": 9300, "enabled": false})", .expected = {9257, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Drops the previous row's file; the error_code overload keeps a missing file from
        // throwing.
        fs::remove(settings_file(), ignored);
        // A row without a file leaves the home with no settings document at all.
        if (c.file) store(*c.file);
        EXPECT_EQ(load_settings(), c.expected);
    }
}

// The commands a callback received, in order; shared with the receive
// threads, which may outlive a failed test.
struct Received {
    // Guards events, slow_card and inside_slow, which the receive thread and the test both touch.
    std::mutex mutex;
    // Notified after each change, so every waiter rechecks its own condition.
    std::condition_variable changed;
    std::vector<CommandEvent> events;
    // Card whose command blocks the callback, and for how long.
    std::uint32_t slow_card = 0;
    std::chrono::milliseconds slow_for{0};
    // Callbacks now sleeping for slow_card; a test that sees this above 0 knows the receive thread
    // is inside a callback.
    int inside_slow = 0;

    bool wait_for(std::size_t count, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex);
        // The predicate form returns true at once when enough events already arrived, and it
        // survives spurious wake-ups; false means the limit passed first.
        return changed.wait_for(lock, limit, [&] { return events.size() >= count; });
    }
    std::vector<CommandEvent> snapshot() {
        // Copies under the lock, so the caller compares a stable list while the thread may keep
        // appending.
        std::lock_guard lock(mutex);
        return events;
    }
};

CommandCallback recorder(const std::shared_ptr<Received>& received) {
    // Captures the shared_ptr by value, so the Received lives as long as any copy of the callback,
    // even past the fixture.
    return [received](CommandEvent event) {
        bool slow = false;
        {
            std::lock_guard lock(received->mutex);
            // Cards run from 1 to 99, so the default slow_card of 0 never matches and no callback
            // sleeps.
            slow = event.player == received->slow_card;
            received->events.push_back(std::move(event));
            // The bool adds 1 only for the slow card. Event and count change under one lock, so a
            // waiter never sees one without the other.
            received->inside_slow += slow;
        }
        // Notified outside the lock so a woken waiter can take it at once.
        received->changed.notify_all();
        if (!slow) return;
        // Sleeps without the lock, so the test can inspect state and rebind while this thread is
        // held here.
        std::this_thread::sleep_for(received->slow_for);
        {
            std::lock_guard lock(received->mutex);
            --received->inside_slow;
        }
        received->changed.notify_all();
    };
}

// A port that was free a moment ago on 127.0.0.1.
std::uint16_t free_port() {
    // Binding port 0 lets the system choose a free port, and getsockname reads which one. The
    // socket is closed before returning, so another socket may take the port before it is used.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = kLoopback;
    socklen_t size = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ::close(fd);
    // 0 stands for failure; sin_port is in network byte order, hence ntohs.
    return bound ? ntohs(address.sin_port) : 0;
}

// A socket on 127.0.0.1 that sends datagrams and watches for answers.
class Sender {
  public:
    Sender() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {}
    ~Sender() { ::close(fd_); }
    // Not copyable, so the descriptor is closed exactly once.
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void send(std::uint16_t port, std::string_view bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = kLoopback;
        to.sin_port = htons(port);
        // An ASSERT in a helper returns only from the helper, but it still marks the test failed
        // when fewer bytes than given were sent.
        ASSERT_EQ(::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                           sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }
    bool got_an_answer(std::chrono::milliseconds within) const {
        pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
        // poll returns the count of ready descriptors; a timeout (0) and an error (-1) both count
        // as no answer.
        return ::poll(&p, 1, static_cast<int>(within.count())) > 0;
    }

  private:
    int fd_;
};

// A socket of a test holding a port on 127.0.0.1.
class PortHolder {
  public:
    // Binds the given loopback port and keeps it until destroyed, so a server bind on the same
    // port fails meanwhile.
    explicit PortHolder(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = kLoopback;
        address.sin_port = htons(port);
        // Records the result instead of asserting, leaving the decision to the test.
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~PortHolder() { ::close(fd_); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool bound() const { return bound_; }

  private:
    int fd_;
    bool bound_ = false;
};

class UdpServerTest : public WithHome {
  protected:
    void SetUp() override {
        WithHome::SetUp();
        // 0 means free_port could not bind, so the test stops before binding port 0 by accident.
        port_ = free_port();
        ASSERT_NE(port_, 0);
    }
    // Stops the last server and waits until its thread has let go of the
    // socket and the callback, so no thread of this test outlives it.
    void TearDown() override {
        // A disabled bind stops whatever runs. The lambda then waits up to 2 s for the stopping
        // thread to close its socket and drop the callback, before Received and the log capture go
        // away.
        ASSERT_TRUE(bind_here({port_, false}).has_value());
        // with_locked runs the lambda with the state's lock held.
        state_.with_locked([](Receivers& held) {
            if (held.stopping) {
                EXPECT_TRUE(held.stopping->wait_closed(2s));
            }
        });
    }

    std::expected<void, std::string> bind_here(Settings settings) {
        // Each bind gets a new recorder, and all of them write to the same received_.
        return detail::bind_on(kLoopback, state_, settings, recorder(received_));
    }
    bool running() {
        return state_.with_locked([](const Receivers& held) { return held.running.has_value(); });
    }
    // True when a command sent to `port` reaches the callback.
    bool serves(std::uint16_t port, std::chrono::milliseconds limit = 2s) {
        // Counts first, so only a new event satisfies the wait. The tests treat this marker's
        // arrival as proof that the datagrams sent before it were handled.
        const std::size_t before = received_->snapshot().size();
        sender_.send(port, "STOP98");
        return received_->wait_for(before + 1, limit);
    }

    std::uint16_t port_ = 0;
    // The server state that the binds under test act on; each test has its own.
    State state_;
    std::shared_ptr<Received> received_ = std::make_shared<Received>();
    Sender sender_;
    // Captures log lines for the whole test, TearDown included.
    tavori_testing::LogCapture log_;
};

// Six datagrams give five commands. "bogus" is logged and dropped, " Play7\r\n" is trimmed, and
// stop 12 sent twice is delivered twice. Afterwards the sender waits 300 ms and expects no reply
// from the server.
TEST_F(UdpServerTest, DatagramsReachTheCallbackInOrderAndNothingIsSentBack) {
    ASSERT_TRUE(bind_here({port_, true}).has_value());
    EXPECT_TRUE(log_.has(spdlog::level::info, kTarget,
                         "udp server listening on 127.0.0.1:" + std::to_string(port_)));
    const std::vector<std::string> datagrams = {"PLAY01", "bogus", "stop12", " Play7\r\n",
                                                "STOP12", "PLAY99"};
    for (const auto& d : datagrams) sender_.send(port_, d);
    ASSERT_TRUE(received_->wait_for(5));
    const std::vector<CommandEvent> expected = {
        {"play", 1}, {"stop", 12}, {"play", 7}, {"stop", 12}, {"play", 99}};
    EXPECT_EQ(received_->snapshot(), expected);
    EXPECT_TRUE(log_.has(spdlog::level::info, kTarget, "udp: stop player=12"));
    EXPECT_TRUE(log_.has(spdlog::level::warn, kTarget, "udp: ignoring unrecognized command \"bogus\""));
    EXPECT_FALSE(sender_.got_an_answer(300ms));
}

TEST_F(UdpServerTest, OnlyTheFirst256BytesOfADatagramAreRead) {
    ASSERT_TRUE(bind_here({port_, true}).has_value());
    // 253 bytes, then a four-byte character whose first three bytes end the buffer.
    const std::string cut = "PLAY01" + std::string(247, ' ') + "\xF0\x9F\x8E\xB5";
    // 257 bytes: 6, plus 247 spaces, plus 4. The first 256 bytes stop after three of the
    // character's four bytes, so the read text is not valid UTF-8 and the datagram is dropped with
    // a warning.
    sender_.send(port_, cut);
    // 306 bytes. The first 256 are PLAY01 and 250 spaces, which trims to a valid command; this is
    // the only event expected.
    sender_.send(port_, "PLAY01" + std::string(300, ' '));
    // This second datagram's event arriving means the first was already handled, so its warning is
    // already in the log.
    ASSERT_TRUE(received_->wait_for(1));
    EXPECT_EQ(received_->snapshot(), (std::vector<CommandEvent>{{"play", 1}}));
    EXPECT_TRUE(log_.has(spdlog::level::warn, kTarget, "udp: ignoring non-UTF-8 datagram"));
}

TEST_F(UdpServerTest, UnrecognizedCommandsAreLoggedQuotedAndEscaped) {
    ASSERT_TRUE(bind_here({port_, true}).has_value());
    struct Case {
        const char* name;
        std::string datagram;
        std::string logged;
    };
    const Case cases[] = {
        {.name = "untrimmed", .datagram = " PLAY100\r\n", .logged = R"(" PLAY100\r\n")"},
        {.name = "quotes and backslash", .datagram = "PLAY\"1\\", .logged = R"("PLAY\"1\\")"},
        {.name = "tab and NUL", .datagram = std::string("\tSTOP\0", 6), .logged = R"("\tSTOP\0")"},
        {.name = "other controls", .datagram = "\x1b[2J\x7f\u0085", .logged = R"("\u{1b}[2J\u{7f}\u{85}")"},
        {.name = "first C1 control", .datagram = "C1\u0080", .logged = R"("C1\u{80}")"},
        {.name = "last C1 control", .datagram = "C1\u009f", .logged = R"("C1\u{9f}")"},
        {.name = "first after C1 kept", .datagram = "C1\u00a0", .logged = "\"C1\u00a0\""},
        {.name = "printable non-ASCII kept", .datagram = "PL\u00c4Y1", .logged = "\"PL\u00c4Y1\""},
        {.name = "empty datagram", .datagram = "", .logged = R"("")"},
    };
    // All rows go out first. None is a command, so the marker from serves is the one event
    // recorded, as the count below checks.
    for (const auto& c : cases) sender_.send(port_, c.datagram);
    ASSERT_TRUE(serves(port_));  // every datagram before it has been handled
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(log_.has(spdlog::level::warn, kTarget,
                             "udp: ignoring unrecognized command " + c.logged));
    }
    EXPECT_EQ(received_->snapshot().size(), 1u);
}

// The disabled bind clears the running server in the state at once. The thread notices at its next
// receive time-out and only then logs that it stopped.
TEST_F(UdpServerTest, DisabledStopsTheServerWithinOneReceiveTimeOut) {
    ASSERT_TRUE(bind_here({port_, true}).has_value());
    ASSERT_TRUE(serves(port_));

    const std::string stopped = "udp server on port " + std::to_string(port_) + " stopped";
    const auto start = Clock::now();
    ASSERT_TRUE(bind_here({port_, false}).has_value());
    EXPECT_FALSE(running());
    // Polls the log every millisecond and gives up after 5 s, so a missing line fails the bound
    // below.
    while (!log_.has(spdlog::level::info, kTarget, stopped) && Clock::now() - start < 5s)
        std::this_thread::sleep_for(1ms);
    // One receive time-out (100 ms) plus the pass in progress, with room for a loaded machine.
    EXPECT_LT(Clock::now() - start, 100ms + 400ms);
    // The port no longer delivers; the short limit keeps the test quick.
    EXPECT_FALSE(serves(port_, 300ms));

    // Re-enabling on the same port starts a server again.
    ASSERT_TRUE(bind_here({port_, true}).has_value());
    EXPECT_TRUE(running());
    EXPECT_TRUE(serves(port_));
}

// The mended race: the old thread is inside a slow callback when the rebind
// comes, and outlasts the pause; the rebind waits for its socket.
TEST_F(UdpServerTest, RebindsOnTheSamePortWhileTheOldThreadIsInsideACallback) {
    // Each round puts the old thread to sleep in the callback for 200 ms, then rebinds while it
    // sleeps. Every rebind must succeed on the same port; fifty rounds make a lost race likely to
    // show.
    constexpr int kRebinds = 50;
    received_->slow_card = 1;
    received_->slow_for = 200ms;
    ASSERT_TRUE(bind_here({port_, true}).has_value());
    for (int i = 0; i < kRebinds; ++i) {
        SCOPED_TRACE(i);
        sender_.send(port_, "PLAY1");
        {
            std::unique_lock lock(received_->mutex);
            // Waits until the receive thread is inside the slow callback, the moment the rebind
            // must meet.
            ASSERT_TRUE(received_->changed.wait_for(lock, 5s, [&] { return received_->inside_slow > 0; }));
        }
        const auto rebound = bind_here({port_, true});
        ASSERT_TRUE(rebound.has_value()) << rebound.error();
    }
    {
        std::lock_guard lock(received_->mutex);
        // Cleared under the lock because the callbacks read it there; later commands then return
        // at once.
        received_->slow_card = 0;
    }
    EXPECT_TRUE(running());
    EXPECT_TRUE(serves(port_));
}

// The pauses the binds took, recorded through the pause seam instead of slept.
std::vector<std::chrono::milliseconds>& pauses() {
    // A function-local static, so record_pause, a plain function without captures, can reach it.
    // It lives across tests and is cleared in SetUp.
    static std::vector<std::chrono::milliseconds> taken;
    return taken;
}

void record_pause(std::chrono::milliseconds time) {
    // Records the length instead of sleeping, so tests can count the pauses and run without
    // waiting them out.
    pauses().push_back(time);
}

class UdpBindPause : public UdpServerTest {
  protected:
    void SetUp() override {
        UdpServerTest::SetUp();
        pauses().clear();
        // From here on, every bind in this fixture uses record_pause.
        detail::set_pause_for_tests(record_pause);
    }
    void TearDown() override {
        // The base TearDown binds once more, so the seam is removed only after that bind.
        UdpServerTest::TearDown();
        detail::set_pause_for_tests(nullptr);
    }
};

// The first bind stopped nothing and takes no pause. The second stopped the running server and
// takes exactly one, of kRebindPause.
TEST_F(UdpBindPause, OnlyABindThatStoppedARunningServerPauses) {
    ASSERT_TRUE(bind_here({port_, true}).has_value());
    EXPECT_TRUE(pauses().empty());
    EXPECT_TRUE(serves(port_));

    ASSERT_TRUE(bind_here({port_, true}).has_value());
    EXPECT_EQ(pauses(), (std::vector<std::chrono::milliseconds>{detail::kRebindPause}));
    EXPECT_TRUE(serves(port_));
}

// The disabled bind stopped the thread while it was inside a callback; the enabled
// bind right after it, well within one receive time-out, stopped nothing and so
// takes no pause, but waits for that thread's socket before binding the port.
TEST_F(UdpBindPause, AnEnabledBindRightAfterADisabledOneWaitsForTheOldSocket) {
    received_->slow_card = 1;
    // At 300 ms, the old thread stays inside the callback well past both binds below.
    received_->slow_for = 300ms;
    ASSERT_TRUE(bind_here({port_, true}).has_value());
    sender_.send(port_, "PLAY1");
    {
        std::unique_lock lock(received_->mutex);
        ASSERT_TRUE(
            received_->changed.wait_for(lock, 5s, [&] { return received_->inside_slow > 0; }));
    }
    // Stops the thread while it sleeps in the callback.
    ASSERT_TRUE(bind_here({port_, false}).has_value());
    const auto rebound = bind_here({port_, true});
    ASSERT_TRUE(rebound.has_value()) << rebound.error();
    EXPECT_TRUE(pauses().empty());
    EXPECT_TRUE(running());
    EXPECT_TRUE(serves(port_));
}

// Binding a port another socket holds fails with the system's text. The old server was already
// stopped by then, so nothing is left running.
TEST_F(UdpServerTest, APortHeldElsewhereAnswersTheSystemsTextAndLeavesNoServer) {
    ASSERT_TRUE(bind_here({port_, true}).has_value());
    // A fresh free port, then held, so the bind below meets Address already in use.
    const std::uint16_t taken = free_port();
    const PortHolder holder(taken);
    ASSERT_TRUE(holder.bound());

    const auto result = bind_here({taken, true});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "UDP port " + std::to_string(taken) + ": Address already in use");
    EXPECT_FALSE(running());
    EXPECT_FALSE(serves(port_, 300ms));  // the old server was stopped first
}

TEST_F(UdpServerTest, PortZeroIsAccepted) {
    // Port 0 binds, and the log line echoes the setting's 0 rather than the port the system chose.
    ASSERT_TRUE(bind_here({0, true}).has_value());
    EXPECT_TRUE(running());
    EXPECT_TRUE(log_.has(spdlog::level::info, kTarget, "udp server listening on 127.0.0.1:0"));
}

// apply_settings_on writes the section to the settings document, then rebinds. Reading the
// document back, and the new port serving, show that both happened, while the old port falls
// silent.
TEST_F(UdpServerTest, ApplyStoresTheSectionThenRebinds) {
    ASSERT_TRUE(bind_here({port_, true}).has_value());
    const std::uint16_t next = free_port();
    ASSERT_TRUE(detail::apply_settings_on(kLoopback, state_, {next, true}, recorder(received_))
                    .has_value());
    EXPECT_EQ(load_settings(), (Settings{next, true}));
    EXPECT_TRUE(serves(next));
    EXPECT_FALSE(serves(port_, 300ms));
    // TearDown's closing bind then names the port now in use.
    port_ = next;
}

// When the document cannot be saved, the server is left as it was: the error is the loader's own
// text for that document, and the old port keeps serving.
TEST_F(UdpServerTest, AFailedSaveLeavesTheServerOnItsOldPort) {
    ASSERT_TRUE(bind_here({port_, true}).has_value());
    store("{ not JSON");  // a document that does not read is never overwritten
    const auto result =
        detail::apply_settings_on(kLoopback, state_, {free_port(), true}, recorder(received_));
    ASSERT_FALSE(result.has_value());
    // The same text config::load reports for the unreadable document.
    EXPECT_EQ(result.error(), config::load().error());
    EXPECT_TRUE(running());
    EXPECT_TRUE(serves(port_));
}

}  // namespace
}  // namespace tavori_core::udp
