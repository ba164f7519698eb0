// The real program under Xvfb with both remote-control servers on ports of the
// settings document: a datagram and a control API "set" reach the page as their
// events, so does every datagram of a burst, and a UDP port already taken leaves
// the program starting and logging why.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "desktop_session.hpp"
#include "ready_or_skip.hpp"

namespace velantrix_tavori_test {
namespace {

using Json = nlohmann::json;

constexpr const char* kToken = "window-test-token";
constexpr const char* kFaders = "/audio/mixers/0/faders/";

// Collects in the page every "udp-command" and "ws-api:set" as [event, JSON text].
constexpr const char* kListen =
    "const done = arguments[arguments.length - 1];"
    "const ipc = window.__TAVORI_IPC__;"
    "window.__heard = [];"
    "Promise.all(['udp-command', 'ws-api:set'].map((event) =>"
    "  ipc.listen(event, (p) => window.__heard.push([event, JSON.stringify(p)]))))"
    "  .then(() => done(true), (e) => done(String(e)));";

// What the page heard once it holds `count` events (or after 20 s, what it has).
constexpr const char* kHeard =
    "const [count, done] = arguments;"
    "const end = Date.now() + 20000;"
    "const look = () => window.__heard.length >= count || Date.now() > end"
    "  ? done(window.__heard) : setTimeout(look, 20);"
    "look();";

class RemoteServersStartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_READY_OR_SKIP(session_);
    }

    void write_settings(std::uint16_t udp_port, std::uint16_t ws_port) {
        const Json document = {{"udp", {{"port", udp_port}, {"enabled", true}}},
                               {"wsApi",
                                {{"port", ws_port},
                                 {"enabled", true},
                                 {"faderMaxPlus10Db", false},
                                 {"token", kToken}}}};
        write_file(session_.settings_file(), document.dump());
    }

    // Runs the Python client: auth, then each request; gives its exit code and output.
    std::pair<std::optional<int>, std::string> control_api_client(
        std::uint16_t port, const std::vector<std::string>& requests) {
        std::vector<std::string> argv{"/usr/bin/python3", VELANTRIX_TAVORI_WS_SET_CLIENT,
                                      std::to_string(port), kToken};
        argv.insert(argv.end(), requests.begin(), requests.end());
        Process client(argv, session_.environment(), session_.home() / "ws-client.log");
        const auto code = client.wait();
        return {code, client.output()};
    }

    DesktopSession session_;
};

std::string set_request(const std::string& path, const std::string& payload) {
    return Json{{"method", "set"}, {"path", kFaders + path}, {"payload", Json::parse(payload)}}
        .dump();
}

TEST_F(RemoteServersStartupTest, ADatagramAndAControlApiSetReachThePageAsTheirEvents) {
    const auto udp_port = free_loopback_port(SOCK_DGRAM);
    const auto ws_port = free_loopback_port(SOCK_STREAM);
    write_settings(udp_port, ws_port);
    WebDriver driver(session_, {});
    REQUIRE_READY_OR_SKIP(driver);
    ASSERT_EQ(driver.execute_async(kListen), true);

    send_loopback_datagram(udp_port, "PLAY01");
    EXPECT_EQ(driver.execute_async(kHeard, Json::array({1})).size(), 1u);
    const auto [code, replies] =
        control_api_client(ws_port, {set_request("1/on", "true"), set_request("2/fader", "-6")});
    EXPECT_EQ(code, 0) << replies;
    EXPECT_THAT(replies, ::testing::HasSubstr(R"("method":"set")")) << replies;
    EXPECT_THAT(replies, ::testing::Not(::testing::HasSubstr(R"("success":false)"))) << replies;

    EXPECT_EQ(
        driver.execute_async(kHeard, Json::array({3})),
        Json::array({Json::array({"udp-command", R"({"action":"play","player":1})"}),
                     Json::array({"ws-api:set", R"({"key":"on","player":1,"value":true})"}),
                     Json::array({"ws-api:set", R"({"key":"volume","player":2,"value":50})"})}));
}

// More datagrams at once than the page is handed at a time: each delivery the
// page takes must make room for the next, to the last.
TEST_F(RemoteServersStartupTest, FortyDatagramsSentInOneBurstAllReachThePageInOrder) {
    constexpr int kBurst = 40;
    const auto udp_port = free_loopback_port(SOCK_DGRAM);
    const auto ws_port = free_loopback_port(SOCK_STREAM);
    write_settings(udp_port, ws_port);
    WebDriver driver(session_, {});
    REQUIRE_READY_OR_SKIP(driver);
    ASSERT_EQ(driver.execute_async(kListen), true);

    Json expected = Json::array();
    for (int player = 1; player <= kBurst; ++player) {
        ASSERT_TRUE(send_loopback_datagram(udp_port, fmt::format("PLAY{:02}", player)));
        expected.push_back(
            Json::array({"udp-command", Json{{"action", "play"}, {"player", player}}.dump()}));
    }
    EXPECT_EQ(driver.execute_async(kHeard, Json::array({kBurst})), expected);
}

TEST_F(RemoteServersStartupTest, WithTheUdpPortTakenTheProgramStillStartsAndLogsWhy) {
    const auto taken = bind_loopback(SOCK_DGRAM);
    ASSERT_GE(taken.fd, 0);
    const auto ws_port = free_loopback_port(SOCK_STREAM);
    write_settings(taken.port, ws_port);
    X11Client x11(session_.display());
    ASSERT_TRUE(x11.connected());
    auto program = session_.start_program();
    // The page asks for its window as ever.
    ASSERT_TRUE(eventually([&] {
        const auto windows = x11.windows_of(program->pid());
        return (windows.size() == 1 && windows[0].viewable) || !program->running();
    }));
    ASSERT_TRUE(program->running()) << program->output();
    const auto output = program->output();
    EXPECT_THAT(output, ::testing::HasSubstr(fmt::format(
                            "[warning] [velantrix_tavori_lib] UDP port {}: Address already in use",
                            taken.port)));
    // Start-up went on to the control API.
    EXPECT_THAT(output,
                ::testing::HasSubstr(fmt::format("ws control api listening on port {}", ws_port)));
    x11.request_close(x11.windows_of(program->pid()).at(0).id);
    EXPECT_EQ(program->wait(), 0) << program->output();
    close(taken.fd);
}

}  // namespace
}  // namespace velantrix_tavori_test
