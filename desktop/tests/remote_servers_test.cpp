// The remote-control servers at start-up, against the shell without a display:
// the setup hook binds the UDP server and starts the control API from the
// settings document, logs each failure and goes on to the next step; the
// servers' events reach the application as the page's events.
#include "velantrix_tavori_lib/remote_servers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fake_shell.hpp"
#include "tavori_core/config.hpp"
#include "tavori_testing/log_capture.hpp"
#include "test_env.hpp"
#include "velantrix_tavori_lib/lib.hpp"
#include "velantrix_tavori_lib/sonos.hpp"

namespace velantrix_tavori_test {
namespace {

namespace udp = tavori_core::udp;
namespace ws_api = tavori_core::ws_api;
using velantrix_tavori_lib::kLogTarget;

// Receives the start-up datagram on loopback.
class DatagramReceiver {
  public:
    // Binds a datagram socket on loopback and gives it a 10 s receive timeout, so `received()`
    // returns false rather than blocking forever when no start-up datagram is sent.
    DatagramReceiver() : socket_(bind_loopback(SOCK_DGRAM)) {
        timeval limit{.tv_sec = 10, .tv_usec = 0};
        setsockopt(socket_.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~DatagramReceiver() { close(socket_.fd); }
    // The loopback address and the bound port; `run_setup` hands this to the setup hook as the
    // start-up datagram target.
    velantrix_tavori_lib::Endpoint endpoint() const { return {INADDR_LOOPBACK, socket_.port}; }
    // True only when a datagram arrives within the timeout and its first byte is zero. A timeout
    // or error returns -1, and an empty datagram returns 0, so both give false. The byte starts at
    // 1, so only a received zero passes.
    bool received() const {
        char byte = 1;
        return recv(socket_.fd, &byte, 1, 0) == 1 && byte == 0;
    }

  private:
    LoopbackSocket socket_;
};

enum class Port { Free, Taken };

// A port for one server of one case: free, or held by the test while the case runs.
struct CasePort {
    // A taken port is held for as long as this object lives, so the server's bind fails with
    // "Address already in use". A free port is only a number that nothing holds.
    CasePort(Port kind, int type) {
        if (kind == Port::Taken)
            taken.emplace(type);
        else
            number = free_loopback_port(type);
    }
    std::uint16_t port() const { return taken ? taken->port() : number; }
    std::optional<HeldLoopbackPort> taken;
    std::uint16_t number = 0;
};

// The shell as the setup hook finds it: both servers' state registered, empty.
struct Started {
    // Registers both servers' state before adding the "main" window, which gives `run_setup` the
    // shell it expects.
    Started() {
        velantrix_tavori_lib::manage_server_state(app.state());
        app.add_window("main");
    }
    ~Started() {
        // Nothing of one case may hold a port into the next.
        ws_api::stop(api());
        (void)udp::bind(udp_state(), {.port = 0, .enabled = false}, nullptr);
    }
    ws_api::AppWsApi& api() { return app.state().get<ws_api::AppWsApi>(); }
    udp::State& udp_state() { return app.state().get<udp::State>(); }
    // Reads, under the state's lock, whether the receivers hold a running server.
    bool udp_running() {
        return udp_state().with_locked(
            [](const udp::Receivers& held) { return held.running.has_value(); });
    }
    FakeApp app;
};

// Saves through `config::save` while HOME points at the fixture's temporary directory. The ASSERT
// leaves only this helper on failure, not the calling test.
void write_settings(std::uint16_t udp_port, bool udp_on, std::uint16_t ws_port, bool ws_on) {
    const nlohmann::json document = {
        {"udp", {{"port", udp_port}, {"enabled", udp_on}}},
        {"wsApi",
         {{"port", ws_port}, {"enabled", ws_on}, {"faderMaxPlus10Db", true}, {"token", "t"}}}};
    ASSERT_TRUE(tavori_core::config::save(document));
}

// The messages logged by the shell's target; each must be a warning.
std::vector<std::string> warnings(const tavori_testing::LogCapture& log) {
    // Collects, in logged order, every message of the shell's target and fails the test for any
    // line that is not a warning.
    std::vector<std::string> texts;
    for (const auto& line : log.of(kLogTarget)) {
        EXPECT_EQ(line.level, spdlog::level::warn) << line.message;
        texts.push_back(line.message);
    }
    return texts;
}

// With `udp_seam` unset, the default-port option is left empty. The seam test below shows the seam
// only stands in when the configured port is the default one.
std::expected<void, std::string> run_setup(FakeApp& app, const DatagramReceiver& datagram,
                                           std::optional<std::uint16_t> udp_seam = {}) {
    velantrix_tavori_lib::LaunchOptions options;
    options.startup_datagram_target = datagram.endpoint();
    options.udp_default_port = udp_seam;
    return velantrix_tavori_lib::setup_hook(app, options);
}

// HOME points at a fresh temporary directory while each test runs. The env member is declared
// after the directory, so it is restored before the directory is removed.
class SetupHookTest : public ::testing::Test {
  protected:
    TempDir home_;
    ScopedEnv home_env_{"HOME", home_.path().string()};
};

TEST_F(SetupHookTest, BindsTheUdpServerThenStartsTheControlApiAndLogsEachFailure) {
    const struct {
        const char* name;
        Port udp;
        bool udp_on;
        Port ws;
        bool ws_on;
        bool udp_runs;
        bool ws_runs;
        const char* ws_error;
        std::vector<std::string> warnings;  // {udp} and {ws}: the ports
    } cases[] = {
        {.name = "both disabled, on taken ports: no bind, nothing logged",
         .udp = Port::Taken,
         .udp_on = false,
         .ws = Port::Taken,
         .ws_on = false,
         .udp_runs = false,
         .ws_runs = false,
         .ws_error = "",
         .warnings = {}},
        {.name = "both enabled on free ports",
         .udp = Port::Free,
         .udp_on = true,
         .ws = Port::Free,
         .ws_on = true,
         .udp_runs = true,
         .ws_runs = true,
         .ws_error = "",
         .warnings = {}},
        {.name = "the UDP port taken: the control API still starts",
         .udp = Port::Taken,
         .udp_on = true,
         .ws = Port::Free,
         .ws_on = true,
         .udp_runs = false,
         .ws_runs = true,
         .ws_error = "",
         .warnings = {"UDP port {udp}: Address already in use"}},
        {.name = "the control API's port taken: the UDP server runs",
         .udp = Port::Free,
         .udp_on = true,
         .ws = Port::Taken,
         .ws_on = true,
         .udp_runs = true,
         .ws_runs = false,
         .ws_error = "Address already in use",
         .warnings = {"ws control api not listening on port {ws}: Address already in use"}},
        {.name = "both taken: two warnings, the UDP server's first",
         .udp = Port::Taken,
         .udp_on = true,
         .ws = Port::Taken,
         .ws_on = true,
         .udp_runs = false,
         .ws_runs = false,
         .ws_error = "Address already in use",
         .warnings = {"UDP port {udp}: Address already in use",
                      "ws control api not listening on port {ws}: Address already in use"}},
    };
    // Each case gets its own ports, settings file, log capture, receiver and shell, and all of
    // them are gone before the next case starts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CasePort udp_port(c.udp, SOCK_DGRAM), ws_port(c.ws, SOCK_STREAM);
        write_settings(udp_port.port(), c.udp_on, ws_port.port(), c.ws_on);
        const tavori_testing::LogCapture log;
        const DatagramReceiver datagram;
        Started started;

        // The hook reports success even when a bind fails: failures show up only as warnings and
        // in the servers' state.
        EXPECT_TRUE(run_setup(started.app, datagram));
        EXPECT_EQ(started.udp_running(), c.udp_runs);
        const auto status = ws_api::status(started.api());
        EXPECT_EQ(status.running, c.ws_runs);
        EXPECT_EQ(status.error, c.ws_error);
        std::vector<std::string> expected;
        // Fills the placeholders with the case's ports; a UDP port of 40000 gives "UDP port 40000:
        // Address already in use". `fmt::runtime` is needed because the pattern is not a
        // compile-time string.
        for (const auto& w : c.warnings)
            expected.push_back(fmt::format(fmt::runtime(w), fmt::arg("udp", udp_port.port()),
                                           fmt::arg("ws", ws_port.port())));
        EXPECT_EQ(warnings(log), expected);
        // The steps around the servers: the status sink before, the datagram after.
        EXPECT_NE(started.app.state().try_get<velantrix_tavori_lib::sonos::SonosSink>(), nullptr);
        // The datagram arrives even when both servers failed, which shows start-up kept going past
        // them.
        EXPECT_TRUE(datagram.received());
    }
}

TEST_F(SetupHookTest, TheTestSeamReplacesOnlyTheDefaultUdpPort) {
    // The failure names the port the bind tried, so no datagram needs to go anywhere.
    const HeldLoopbackPort taken(SOCK_DGRAM);
    // In the first case the configured port is the default, so the seam's taken port is tried. In
    // the second the configured port is taken and the seam, a free port, must be ignored. Either
    // way the one warning names the taken port.
    const struct {
        const char* name;
        std::uint16_t configured;
        std::uint16_t seam;
    } cases[] = {
        {.name = "the default port", .configured = udp::kDefaultPort, .seam = taken.port()},
        {.name = "another port",
         .configured = taken.port(),
         .seam = free_loopback_port(SOCK_DGRAM)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The control API is disabled, so the UDP failure is the only warning.
        write_settings(c.configured, true, free_loopback_port(SOCK_STREAM), false);
        const tavori_testing::LogCapture log;
        const DatagramReceiver datagram;
        Started started;
        EXPECT_TRUE(run_setup(started.app, datagram, c.seam));
        EXPECT_THAT(warnings(log), ::testing::ElementsAre(fmt::format(
                                       "UDP port {}: Address already in use", taken.port())));
    }
}

// The three paths keep call order. nlohmann's default object keeps its keys sorted, so
// `{"value","player","key"}` dumps as key, player, value, and 50.0 stays 50.0.
TEST(ServerEvents, ReachTheApplicationAsThePagesEventsWithTheirKeysInOrder) {
    FakeApp app;
    velantrix_tavori_lib::udp_command_callback(app, {.action = "stop", .player = 12});
    const auto emit = velantrix_tavori_lib::make_emit_callback(app);
    (*emit)("ws-api:set", nlohmann::json{{"value", 50.0}, {"player", 2}, {"key", "volume"}});
    velantrix_tavori_lib::make_udp_command_callback(app)({.action = "play", .player = 1});
    ASSERT_EQ(app.events.size(), 3u);
    EXPECT_EQ(app.events[0].first, "udp-command");
    EXPECT_EQ(app.events[0].second.dump(), R"({"action":"stop","player":12})");
    EXPECT_EQ(app.events[1].first, "ws-api:set");
    EXPECT_EQ(app.events[1].second.dump(), R"({"key":"volume","player":2,"value":50.0})");
    EXPECT_EQ(app.events[2].first, "udp-command");
    EXPECT_EQ(app.events[2].second.dump(), R"({"action":"play","player":1})");
}

}  // namespace
}  // namespace velantrix_tavori_test
