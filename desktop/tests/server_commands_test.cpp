// The commands that change the remote-control servers, through the dispatcher of
// a shell without a display, against real sockets on loopback: the UDP server
// rebinds on its new settings, and the control API restarts or stops on its
// own, with its status and its clients following.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "fake_shell.hpp"
#include "tavori_core/config.hpp"
#include "tavori_core/udp.hpp"
#include "tavori_core/ws_api.hpp"
#include "test_env.hpp"
#include "velantrix_tavori_lib/remote_servers.hpp"

namespace velantrix_tavori_test {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
namespace udp = tavori_core::udp;
namespace ws_api = tavori_core::ws_api;
using asio::ip::tcp;

// Exact reply texts with keys in sorted order. The requests sent here carry no msgID, and the
// expected replies show it as null.
constexpr const char* kAccepted = R"({"method":"auth","msgID":null,"success":true})";
constexpr const char* kRefused =
    R"({"error":{"code":1281,"message":"authentication failed"},"method":"auth","msgID":null,)"
    R"("success":false})";

// A control API client on loopback. Each wait for the server is bounded, so a
// server that never answers or never closes fails the test instead of hanging it.
struct ControlClient {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};

    // Connects and does the WebSocket handshake synchronously; either call throws if the server is
    // not listening.
    explicit ControlClient(std::uint16_t port) {
        ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        ws.handshake("127.0.0.1", "/");
    }

    // The next message, or the error that ended the connection instead.
    std::expected<std::string, boost::system::error_code> next_message() {
        boost::beast::flat_buffer buffer;
        std::optional<boost::system::error_code> outcome;
        ws.async_read(buffer, [&](boost::system::error_code e, std::size_t) { outcome = e; });
        io.restart();
        io.run_for(std::chrono::seconds(10));
        if (!outcome) {
            ws.next_layer().close();
            io.restart();
            io.run();
        }
        if (!outcome || *outcome) return std::unexpected(outcome.value_or(asio::error::timed_out));
        return boost::beast::buffers_to_string(buffer.data());
    }

    // Any failure becomes "no reply", so a comparison fails with readable text instead of
    // throwing.
    std::string request(const std::string& text) {
        ws.write(asio::buffer(text));
        return next_message().value_or("no reply");
    }

    // What ends the connection: the server's Close, for one.
    boost::system::error_code end() {
        for (;;)
            if (auto message = next_message(); !message) return message.error();
    }
};

// The argument object of `set_ws_api_settings`; the token defaults to empty.
Json ws_settings(std::uint16_t port, bool enabled, const std::string& token = "") {
    return {
        {"settings",
         {{"port", port}, {"enabled", enabled}, {"faderMaxPlus10Db", false}, {"token", token}}}};
}

class ServerCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override { velantrix_tavori_lib::manage_server_state(app_.state()); }
    // TearDown runs before the members are destroyed, so both servers let go of their ports while
    // HOME still points at the temporary directory.
    void TearDown() override {
        // Nothing of one test may hold a port into the next.
        ws_api::stop(api());
        (void)udp::bind(app_.state().get<udp::State>(), {.port = 0, .enabled = false}, nullptr);
    }

    ws_api::AppWsApi& api() { return app_.state().get<ws_api::AppWsApi>(); }
    // The answer of `ws_api_status` as text, e.g. `{"running":true,"error":""}`.
    std::string status() { return answer_text(call(app_, "ws_api_status")); }
    // A null JSON when loading fails or the section is absent.
    Json stored_section(const char* name) {
        const auto document = tavori_core::config::load();
        return document && document->contains(name) ? (*document)[name] : Json();
    }
    // Makes every later save fail: a folder stands where the settings file goes.
    void break_the_settings_file() {
        const auto file = tavori_core::config::config_dir() / "settings.json";
        // The file is removed first so that a folder can take its name.
        std::filesystem::remove(file);
        write_file(file / "kept", "");
    }

    TempDir home_;
    ScopedEnv home_env_{"HOME", home_.path().string()};
    FakeApp app_;
};

TEST_F(ServerCommandsTest, SetUdpSettingsStoresTheSectionAndTheServerHearsTheNewPort) {
    const auto port = free_loopback_port(SOCK_DGRAM);
    // "null" is the answer text of a command that succeeded.
    EXPECT_EQ(answer_text(call(app_, "set_udp_settings",
                               {{"settings", {{"port", port}, {"enabled", true}}}})),
              "null");
    EXPECT_EQ(stored_section("udp"), (Json{{"port", port}, {"enabled", true}}));

    ASSERT_TRUE(send_loopback_datagram(port, "PLAY01"));
    // The server delivers the event asynchronously, so the test polls for it.
    ASSERT_TRUE(eventually([&] { return !app_.events_so_far().empty(); }));
    const auto events = app_.events_so_far();
    EXPECT_EQ(events[0].first, "udp-command");
    EXPECT_EQ(events[0].second.dump(), R"({"action":"play","player":1})");
}

TEST_F(ServerCommandsTest, SetUdpSettingsAnswersTheBindText) {
    const HeldLoopbackPort taken(SOCK_DGRAM);
    EXPECT_EQ(answer_text(call(app_, "set_udp_settings",
                               {{"settings", {{"port", taken.port()}, {"enabled", true}}}})),
              "error: UDP port " + std::to_string(taken.port()) + ": Address already in use");
}

TEST_F(ServerCommandsTest, EnabledRestartsOnEveryCallAndDisabledStops) {
    const auto port = free_loopback_port(SOCK_STREAM);
    EXPECT_EQ(answer_text(call(app_, "set_ws_api_settings", ws_settings(port, true, "a"))), "null");
    EXPECT_EQ(status(), R"({"running":true,"error":""})");
    EXPECT_EQ(
        stored_section("wsApi"),
        (Json{{"port", port}, {"enabled", true}, {"faderMaxPlus10Db", false}, {"token", "a"}}));

    // The same settings again: a restart, which ends the clients of the old server.
    ControlClient before(port);
    EXPECT_EQ(answer_text(call(app_, "set_ws_api_settings", ws_settings(port, true, "a"))), "null");
    EXPECT_EQ(before.end(), websocket::error::closed);
    EXPECT_EQ(status(), R"({"running":true,"error":""})");

    ControlClient last(port);
    EXPECT_EQ(answer_text(call(app_, "set_ws_api_settings", ws_settings(port, false, "a"))),
              "null");
    EXPECT_EQ(last.end(), websocket::error::closed);
    EXPECT_EQ(status(), R"({"running":false,"error":""})");
    EXPECT_EQ(stored_section("wsApi")["enabled"], false);
}

// The failed start still stores the settings and leaves its error in the status. Disabling clears
// that error.
TEST_F(ServerCommandsTest, ATakenPortIsAnsweredAndReportedUntilDisabled) {
    const HeldLoopbackPort taken(SOCK_STREAM);
    const auto port = taken.port();
    EXPECT_EQ(answer_text(call(app_, "set_ws_api_settings", ws_settings(port, true))),
              "error: WebSocket API port " + std::to_string(port) + ": Address already in use");
    EXPECT_EQ(status(), R"({"running":false,"error":"Address already in use"})");
    // The settings were stored before the start was tried.
    EXPECT_EQ(stored_section("wsApi")["port"], port);

    EXPECT_EQ(answer_text(call(app_, "set_ws_api_settings", ws_settings(port, false))), "null");
    EXPECT_EQ(status(), R"({"running":false,"error":""})");
}

// Neither a stop nor a restart on another port may take effect when the settings cannot be saved.
// The command answers with the same text that `config::save` itself gives.
TEST_F(ServerCommandsTest, AFailedSaveLeavesTheServerAndItsLastErrorAsTheyWere) {
    const auto port = free_loopback_port(SOCK_STREAM);
    ASSERT_EQ(answer_text(call(app_, "set_ws_api_settings", ws_settings(port, true))), "null");
    ControlClient client(port);
    break_the_settings_file();
    // Any save now fails, and its error text is what the command must answer with.
    const auto expected_error = tavori_core::config::save({{"wsApi", 1}});
    ASSERT_FALSE(expected_error);

    const struct {
        const char* name;
        Json args;
    } cases[] = {
        {.name = "a stop", .args = ws_settings(port, false)},
        {.name = "a restart elsewhere",
         .args = ws_settings(free_loopback_port(SOCK_STREAM), true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer_text(call(app_, "set_ws_api_settings", c.args)),
                  "error: " + expected_error.error());
        EXPECT_EQ(status(), R"({"running":true,"error":""})");
    }
    // The first server still serves its client.
    EXPECT_EQ(client.request(R"({"method":"auth","token":"x"})"), kRefused);

    // A last error stays too.
    ws_api::set_last_error(api(), "earlier failure");
    EXPECT_EQ(answer_text(call(app_, "set_ws_api_settings", ws_settings(port, false))),
              "error: " + expected_error.error());
    EXPECT_EQ(status(), R"({"running":true,"error":"earlier failure"})");
}

TEST_F(ServerCommandsTest, ATokenChangeDisconnectsTheOldClientsAndOnlyTheNewTokenAuthenticates) {
    const auto port = free_loopback_port(SOCK_STREAM);
    ASSERT_EQ(answer_text(call(app_, "set_ws_api_settings", ws_settings(port, true, "old"))),
              "null");
    ControlClient old_client(port);
    EXPECT_EQ(old_client.request(R"({"method":"auth","token":"old"})"), kAccepted);

    // A new token restarts the server, which closes clients authenticated under the old one. New
    // connections then accept only the new token.
    ASSERT_EQ(answer_text(call(app_, "set_ws_api_settings", ws_settings(port, true, "new"))),
              "null");
    EXPECT_EQ(old_client.end(), websocket::error::closed);

    ControlClient refused(port);
    EXPECT_EQ(refused.request(R"({"method":"auth","token":"old"})"), kRefused);
    ControlClient accepted(port);
    EXPECT_EQ(accepted.request(R"({"method":"auth","token":"new"})"), kAccepted);
}

}  // namespace
}  // namespace velantrix_tavori_test
