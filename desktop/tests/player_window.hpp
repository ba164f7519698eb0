#pragma once
// The real program under Xvfb controlling fake players on loopback.
//
// PlayerWindow makes N fake players (tavori_testing::FakePlayer, each on a loopback
// address of its own, port 1400) that form one household: every fake answers the
// zone-group topology with all N zones, so the page's start-up discovery finds them
// all. start() writes a settings document whose "players" section makes card n
// point at fake n-1 and starts the program through a WebDriver session; it returns
// once the page is up (its shell shown, its splash gone).
//
//   card n:  id "card-{n}", name and zone "Zone {n}", ip player(n-1).ip()
//   fake n-1: room name "Zone {n}", UDN "uuid:RINCON_000E58A0{n:04X}01400",
//             empty favourites (FV:2) and saved playlists (SQ:)
//
// Usage:
//   PlayerWindow window({.players = 2});
//   REQUIRE_READY_OR_SKIP(window);
//   window.player(0).set_container("FV:2", {...});   // before start()
//   if (!window.start()) REQUIRE_READY_OR_SKIP(window);
//   window.wait_for("document.getElementById(args[0])", {"ta-card-card-1"});
//   window.click("#ta-card-card-1 [data-transport=play-pause]");
//   window.wait_for_requests(0, [](auto& log) { ... });
//
// Page scripts run in the page's own context (the store, window.__TAVORI_IPC__).
// Script time-outs are WebDriver's (30 s), so page-side waits stay below that.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop_session.hpp"
#include "tavori_testing/fake_player.hpp"

namespace velantrix_tavori_test {

struct PlayerWindowOptions {
    // Fake players, and as many cards; at least 1.
    std::size_t players = 2;
    // Further top-level sections of the settings document ("udp", "wsApi",
    // "playlist", "language", ...); a "players" key here replaces the cards made
    // from the fakes.
    nlohmann::json settings = nlohmann::json::object();
    // Further arguments of the program.
    std::vector<std::string> program_args{};
};

class PlayerWindow {
  public:
    using Json = nlohmann::json;
    using RequestLog = std::vector<tavori_testing::PlayerRequest>;

    explicit PlayerWindow(PlayerWindowOptions options = {});
    ~PlayerWindow();
    PlayerWindow(const PlayerWindow&) = delete;
    PlayerWindow& operator=(const PlayerWindow&) = delete;

    // Empty while everything is ready, else why not (see ready_or_skip.hpp).
    const std::string& unavailable() const { return unavailable_; }
    // Whether it is not ready only because a tool it runs is not installed.
    bool tool_missing() const { return tool_missing_; }

    // Card n's id and name (n from 1).
    static std::string card_id(std::size_t number);
    static std::string zone_name(std::size_t number);

    std::size_t size() const { return players_.size(); }
    // The fake behind card index+1; script it before start() for what the page
    // reads at start-up.
    tavori_testing::FakePlayer& player(std::size_t index) { return *players_.at(index); }
    DesktopSession& session() { return session_; }
    // The settings document start() writes (or wrote).
    Json settings_document() const;

    // Writes the settings document, starts the program and waits for its page.
    bool start();
    // Only after a successful start().
    WebDriver& driver() { return *driver_; }

    // Runs `script` as the body of an async function in the page: arguments[0..]
    // are `args`' elements, the last argument is the callback that gives the result.
    Json run(const std::string& script, const Json& args = Json::array());
    // Evaluates the JavaScript `expression` (it may read `args`) every 20 ms until it
    // is truthy; gives that value, or null once `limit` has passed (at most 25 s).
    Json wait_for(const std::string& expression, const Json& args = Json::array(),
                  std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Clicks the first element matching the CSS selector; false when none matches.
    bool click(const std::string& selector);
    // Waits until `done` holds for the fake's request log (in arrival order).
    bool wait_for_requests(std::size_t index, const std::function<bool(const RequestLog&)>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(20));

    // Asks the window to close as a user does and waits until it has gone.
    bool close();

  private:
    PlayerWindowOptions options_;
    std::string unavailable_;
    bool tool_missing_ = false;
    std::vector<std::unique_ptr<tavori_testing::FakePlayer>> players_;
    DesktopSession session_;
    std::unique_ptr<X11Client> x11_;
    std::unique_ptr<WebDriver> driver_;
};

}  // namespace velantrix_tavori_test
