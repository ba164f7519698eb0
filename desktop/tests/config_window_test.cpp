// The Configuration panel in the real program under Xvfb: a UDP port changed in the
// panel's System tab moves the program's command listener to that port (a datagram
// there reaches the page, one to the old port no longer does) and is stored in the
// settings document.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "player_window.hpp"
#include "ready_or_skip.hpp"

namespace velantrix_tavori_test {
namespace {

using Json = nlohmann::json;

// From now on, collects every "udp-command" the page hears, as JSON text.
constexpr const char* kListen =
    "const done = arguments[arguments.length - 1];"
    "window.__heard = [];"
    "window.__TAVORI_IPC__.listen('udp-command', (p) => window.__heard.push(JSON.stringify(p)))"
    "  .then(() => done(true), (e) => done(String(e)));";

// Types a port into the panel's UDP port field and commits it, as a user does.
constexpr const char* kCommitUdpPort =
    "const [port, done] = arguments;"
    "const field = document.getElementById('cfg-udp-port');"
    "field.value = String(port);"
    "field.dispatchEvent(new Event('change', {bubbles: true}));"
    "done(true);";

// What the panel shows: whether it is open, its tab and the UDP port field's value.
constexpr const char* kPanelShown =
    "arguments[0]([document.getElementById('ta-config') !== null,"
    "  document.querySelector('#ta-config [aria-selected=true]')?.dataset.tab ?? null,"
    "  document.getElementById('cfg-udp-port')?.value ?? null]);";

std::uint16_t other_udp_port(std::uint16_t taken) {
    for (;;)
        if (const auto port = free_loopback_port(SOCK_DGRAM); port != taken) return port;
}

TEST(ConfigWindowTest, AUdpPortChangedInThePanelMovesTheListenerAndIsStored) {
    const auto first = free_loopback_port(SOCK_DGRAM);
    const auto second = other_udp_port(first);
    PlayerWindow window({.players = 1,
                         .settings = {{"udp", {{"port", first}, {"enabled", true}}}}});
    REQUIRE_READY_OR_SKIP(window);
    if (!window.start()) REQUIRE_READY_OR_SKIP(window);
    ASSERT_EQ(window.run(kListen), true);

    ASSERT_TRUE(window.click("#ta-menu-button"));
    ASSERT_FALSE(window.wait_for("document.querySelector('#ta-menu [data-panel=config]')").is_null());
    ASSERT_TRUE(window.click("#ta-menu [data-panel=config]"));
    ASSERT_FALSE(window.wait_for("document.querySelector('#ta-config [data-tab=system]')").is_null());
    ASSERT_TRUE(window.click("#ta-config [data-tab=system]"));
    // The field shows the port the program read from its settings.
    ASSERT_EQ(window.wait_for("document.getElementById('cfg-udp-port')?.value === args",
                              Json(std::to_string(first))),
              true)
        << window.run(kPanelShown);

    ASSERT_EQ(window.run(kCommitUdpPort, Json::array({second})), true);
    // The listener moves while the command runs: datagrams sent before that are lost.
    const bool heard = eventually([&] {
        send_loopback_datagram(second, "PLAY01");
        return window.wait_for("window.__heard.length > 0", Json::array(),
                               std::chrono::milliseconds(250)) == true;
    });
    ASSERT_TRUE(heard);
    const auto before = window.run("arguments[0](window.__heard)");
    EXPECT_EQ(before.at(0), R"({"action":"play","player":1})");

    const auto count = before.size();
    send_loopback_datagram(first, "STOP01");
    send_loopback_datagram(second, "PLAY02");
    ASSERT_EQ(window.wait_for("window.__heard.length > args", Json(count)), true);
    // The old port is closed: only the datagram to the new one arrives.
    EXPECT_EQ(window.run("arguments[1](window.__heard.slice(arguments[0]))", Json::array({count})),
              Json::array({R"({"action":"play","player":2})"}));

    const auto stored = read_file(window.session().settings_file());
    ASSERT_TRUE(stored.has_value());
    const auto document = Json::parse(*stored, nullptr, false);
    EXPECT_EQ(document.value(Json::json_pointer("/udp/port"), 0), second) << *stored;
    EXPECT_EQ(document.value(Json::json_pointer("/udp/enabled"), false), true) << *stored;
}

}  // namespace
}  // namespace velantrix_tavori_test
