// End to end: a console-style client (Python's websockets) against the real
// server on loopback, with the page's side played by the test: it records the
// emitted "ws-api:set" events and pushes snapshots.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tavori_core/ws_api.hpp"
#include "tavori_core/ws_api/push.hpp"
#include "tavori_testing/free_port.hpp"
#include "tavori_testing/threads.hpp"

namespace tavori_core::ws_api {
namespace {

using json::Json;
using namespace std::chrono_literals;

constexpr const char* kToken = "console-token";

// The client's output lines.
std::vector<std::string> run_console(std::uint16_t port, const std::string& token) {
    const std::string command = std::string("/usr/bin/python3 ") + TAVORI_TEST_PEERS +
                                "/console_client.py " + std::to_string(port) + " " +
                                (token.empty() ? "-" : token) + " 3 0.25 2>&1";
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return lines;
    char buffer[4096];
    std::string out;
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

PushPlayer card(double volume, bool on) {
    return PushPlayer{.name = "Desk", .volume = volume, .on = on, .sel = 0, .favorites = 0,
                      .zone = "Desk"};
}

class WsApiConsole : public ::testing::Test {
  protected:
    void SetUp() override {
        port_ = tavori_testing::free_tcp_port();
        ASSERT_NE(port_, 0);
        const auto emit = std::make_shared<const EmitFunction>(
            [this](std::string_view event, const Json& payload) {
                std::lock_guard lock(mutex_);
                events_.push_back(std::string(event) + " " + payload.dump());
            });
        const auto started = start(api_, emit, port_, kToken, 0.0);
        ASSERT_TRUE(started) << started.error();
        ASSERT_TRUE(push_snapshot(api_, PushSnapshot{{card(80, false), card(80, false)}}));
    }
    // The listener threads end before the test does, so none is cut off at exit
    // with its per-thread library state still allocated.
    void TearDown() override {
        stop(api_);
        EXPECT_TRUE(tavori_testing::eventually(
            [] { return tavori_testing::threads_named("ws-api-accept-") == 0; }));
    }

    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // Waits (bounded) until the page side has seen an event.
    bool await_event() {
        for (const auto end = std::chrono::steady_clock::now() + 10s;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(5ms))
            if (!events().empty()) return true;
        return false;
    }

    AppWsApi api_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> events_;
};

void expect_heartbeats(const std::vector<std::string>& lines, std::size_t first) {
    for (std::size_t beat = 0; beat < 3; ++beat) {
        SCOPED_TRACE(beat);
        ASSERT_GT(lines.size(), first + beat);
        const Json reply = Json::parse(lines[first + beat], nullptr, false);
        EXPECT_EQ(reply["msgID"], "beat" + std::to_string(beat));
        EXPECT_EQ(reply["success"], true);
        EXPECT_TRUE(reply["payload"].is_number_unsigned()) << lines[first + beat];
    }
}

TEST_F(WsApiConsole, AuthenticatedClientWritesAFaderAndSeesThePagesAnswer) {
    auto console = std::async(std::launch::async, [&] { return run_console(port_, kToken); });
    ASSERT_TRUE(await_event());
    EXPECT_EQ(events(),
              (std::vector<std::string>{R"(ws-api:set {"key":"volume","player":2,"value":50.0})"}));
    // The page sets the level and its zone starts. The first push since the client came
    // reports every value, except the writer's own level echo, which is held back.
    ASSERT_TRUE(push_snapshot(api_, PushSnapshot{{card(80, false), card(50, true)}}));
    const auto lines = console.get();
    ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], R"({"method":"auth","msgID":1,"success":true})");
    expect_heartbeats(lines, 1);
    EXPECT_EQ(lines[4],
              R"({"method":"subscribe","msgID":2,"path":"/audio/mixers/0/faders/2","success":true})");
    EXPECT_EQ(lines[5],
              R"({"method":"set","msgID":3,"path":"/audio/mixers/0/faders/2/fader","payload":-6,"success":true})");
    EXPECT_EQ(lines[6],
              R"({"method":"update","payload":{"audio":{"mixers":{"0":{"faders":{"2":{)"
              R"("_favorites":0,"_take":null,"_zone":"Desk","id":2,"label":"Desk",)"
              R"("meter":{"_input":[-160.0,-160.0]},"on":true,"sel":0}}}}}}})");
}

TEST_F(WsApiConsole, ClientWithoutTheTokenIsServedReadsAndRefusedWrites) {
    const auto lines = run_console(port_, "");
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
    expect_heartbeats(lines, 0);
    EXPECT_EQ(lines[3],
              R"({"method":"subscribe","msgID":2,"path":"/audio/mixers/0/faders/2","success":true})");
    EXPECT_EQ(lines[4],
              R"({"error":{"code":1280,"message":"authentication required"},"method":"set","msgID":3,"path":"/audio/mixers/0/faders/2/fader","success":false})");
    EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace tavori_core::ws_api
