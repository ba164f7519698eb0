// Start-up pieces without a display: the watchdog, the program's options, the
// second-launch and close handlers, the start-up datagram, managed state.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fake_shell.hpp"
#include "test_env.hpp"
#include "velantrix_tavori_lib/lib.hpp"
#include "velantrix_tavori_lib/startup_guard.hpp"

namespace velantrix_tavori_test {
namespace {

namespace guard = velantrix_tavori_lib::startup_guard;
using namespace std::chrono_literals;
using velantrix_tavori_lib::Endpoint;
using velantrix_tavori_lib::shell::WindowEvent;

// The message is spelled out in full, so a change to the product name, the 45-second limit or the
// advice fails the tests that use it. The death test expects one trailing newline after it.
constexpr const char* kExpiry =
    "Velantrix Tavori could not bring up its window within 45 seconds and will close.\n\n"
    "Please start it again. If this keeps happening, check that WebKitGTK (the system web view) "
    "is installed and working.";

TEST(Watchdog, MessageNamesTheProductAndTheLimit) {
    EXPECT_EQ(guard::expiry_message("Velantrix Tavori"), kExpiry);
    // A one-letter product name shows the name is placed in front of the shared wording and is not
    // fixed into it.
    EXPECT_THAT(guard::expiry_message("X"), ::testing::StartsWith("X could not bring up"));
}

TEST(WatchdogDeathTest, EndsTheProcessWithCode5WhenTheWindowNeverCameUp) {
    // MAIN_SHOWN is a process-wide flag. Clearing it first keeps the outcome from depending on
    // which test ran before.
    guard::MAIN_SHOWN.store(false);
    // With a 0 ms wait the flag is checked at once, so the child exits with code 5 and writes the
    // message and a newline to stderr.
    EXPECT_EXIT(guard::watchdog("Velantrix Tavori", 0ms), ::testing::ExitedWithCode(5),
                ::testing::HasSubstr(std::string(kExpiry) + "\n"));
}

TEST(Watchdog, EndsQuietlyWhenTheWindowWasShown) {
    guard::MAIN_SHOWN.store(true);
    ::testing::internal::CaptureStderr();
    // With the flag set, the watchdog returns without printing; stderr is captured to prove that
    // nothing at all was written.
    guard::watchdog("Velantrix Tavori", 0ms);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The flag is cleared again so later tests start from the not-shown state.
    guard::MAIN_SHOWN.store(false);
}

// Builds argv as the program receives it, with the program name inserted at index 0 so the options
// start at index 1. The pointers refer to the strings in the local args, which live until
// parse_launch_options returns.
std::expected<velantrix_tavori_lib::LaunchOptions, std::string> parse(
    std::vector<std::string> args) {
    args.insert(args.begin(), "velantrix_tavori");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return velantrix_tavori_lib::parse_launch_options(argv);
}

TEST(LaunchOptions, ProductionDefaults) {
    const auto options = parse({});
    ASSERT_TRUE(options);
    EXPECT_FALSE(options->automation);
    EXPECT_EQ(options->watchdog_elapsed, 0ms);
    EXPECT_EQ(options->startup_datagram_target.address, 0xEFFFFFFAu);
    EXPECT_EQ(options->startup_datagram_target.port, 1900);
    // An absent UDP port stays empty, unlike the explicit 0 checked in the next test.
    EXPECT_FALSE(options->udp_default_port);
}

TEST(LaunchOptions, TestSeamsAndAutomation) {
    // An unknown flag such as --unrelated is passed over rather than rejected.
    const auto options = parse({"--automation", "--test-watchdog-elapsed-ms=45000",
                                "--test-startup-datagram-to=127.0.0.2:5555", "--unrelated",
                                "--test-udp-default-port=0"});
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->automation);
    EXPECT_EQ(options->watchdog_elapsed, 45000ms);
    EXPECT_EQ(options->startup_datagram_target.address, 0x7F000002u);
    EXPECT_EQ(options->startup_datagram_target.port, 5555);
    EXPECT_EQ(options->udp_default_port, 0);
}

TEST(LaunchOptions, AnUnreadableSeamValueIsAnError) {
    // A typo must never send the datagram to the real group or disable the limit.
    for (const char* bad : {"--test-startup-datagram-to=localhost:1",
                            "--test-startup-datagram-to=", "--test-startup-datagram-to=127.0.0.1:0",
                            "--test-startup-datagram-to=127.0.0.1:65536",
                            "--test-watchdog-elapsed-ms=-1", "--test-watchdog-elapsed-ms=1.5",
                            "--test-udp-default-port=", "--test-udp-default-port=65536"}) {
        // Each bad value must fail on its own: a host name, empty text, port 0 or 65536, and
        // negative or fractional milliseconds.
        const auto options = parse({bad});
        ASSERT_FALSE(options) << bad;
        EXPECT_THAT(options.error(), ::testing::StartsWith("invalid value")) << bad;
    }
}

TEST(SecondInstance, BringsMainForwardInOrderEvenWhenARequestFails) {
    FakeApp app;
    auto& other = app.add_window("other");
    // main is added after other, so the window has to be found by its label, not by its position.
    auto& main = app.add_window("main");
    // Both the unminimize and show requests fail, yet the requests go on and focus still follows,
    // in that order.
    main.fail_unminimize = "no";
    main.fail_show = "no";
    velantrix_tavori_lib::second_instance_callback(app, {"velantrix_tavori", "--x"}, "/tmp");
    EXPECT_THAT(main.requests, ::testing::ElementsAre("unminimize", "show", "focus"));
    EXPECT_TRUE(other.requests.empty());
}

TEST(SecondInstance, WithoutTheMainWindowNothingHappens) {
    FakeApp app;
    auto& other = app.add_window("other");
    // With no window labelled "main", the callback touches no other window.
    velantrix_tavori_lib::second_instance_callback(app, {}, "");
    EXPECT_TRUE(other.requests.empty());
}

TEST(CloseListener, OnlyACloseRequestOnMainEndsTheApplication) {
    FakeApp app;
    auto& main = app.add_window("main");
    auto& other = app.add_window("other");
    velantrix_tavori_lib::close_main_listener(other, WindowEvent::CloseRequested);
    // Neither a close request on another window nor a Destroyed event on main asks for an exit.
    velantrix_tavori_lib::close_main_listener(main, WindowEvent::Destroyed);
    EXPECT_TRUE(app.exit_codes.empty());
    velantrix_tavori_lib::close_main_listener(main, WindowEvent::CloseRequested);
    // Exactly one exit is requested, with code 0.
    EXPECT_THAT(app.exit_codes, ::testing::ElementsAre(0));
}

// A UDP socket on loopback standing in for the SSDP group.
class LoopbackReceiver {
  public:
    LoopbackReceiver() {
        const auto bound = bind_loopback(SOCK_DGRAM);
        fd_ = bound.fd;
        port_ = bound.port;
        timeval limit{.tv_sec = 10, .tv_usec = 0};
        // The 10-second receive limit keeps a lost datagram from hanging the test; receive then
        // gives "none".
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~LoopbackReceiver() { close(fd_); }
    Endpoint endpoint() const { return {INADDR_LOOPBACK, port_}; }
    std::string receive() {
        // Sixteen bytes is enough for a one-byte nudge; recv drops whatever a longer datagram
        // holds beyond them.
        char buffer[16];
        const auto n = recv(fd_, buffer, sizeof buffer, 0);
        return n < 0 ? std::string("none") : std::string(buffer, static_cast<std::size_t>(n));
    }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

TEST(MulticastNudge, SendsOneZeroByte) {
    LoopbackReceiver receiver;
    velantrix_tavori_lib::multicast_nudge(receiver.endpoint());
    // Exactly one NUL byte: an empty datagram would give "" and a timeout would give "none".
    EXPECT_EQ(receiver.receive(), std::string(1, '\0'));
}

struct Counter {
    int value = 0;
};

TEST(ManagedState, EachTypeOnceAndLookedUpByType) {
    velantrix_tavori_lib::shell::ManagedState state;
    // Before registration, try_get gives null rather than failing as get does.
    EXPECT_EQ(state.try_get<Counter>(), nullptr);
    EXPECT_TRUE(state.manage(std::make_shared<Counter>(Counter{3})));
    // A second value of the same type is refused and the first is kept, so get still sees 3.
    EXPECT_FALSE(state.manage(std::make_shared<Counter>(Counter{4})));
    EXPECT_EQ(state.get<Counter>().value, 3);
}

TEST(ManagedStateDeathTest, LookingUpATypeNeverRegisteredIsFatal) {
    velantrix_tavori_lib::shell::ManagedState state;
    // get on a type never managed ends the process with a message containing "state not managed".
    EXPECT_DEATH(state.get<Counter>(), "state not managed");
}

}  // namespace
}  // namespace velantrix_tavori_test
