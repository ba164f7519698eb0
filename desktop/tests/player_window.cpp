/*
 * Sets up fake players and a settings document before the program starts, then drives the running
 * page through WebDriver and its windows through an X11 client. The constructor makes the fakes
 * and gives each the same household topology. start() writes the document, starts the program and
 * waits for the page, and run(), wait_for() and click() send scripts through execute_async. A
 * reason for not being ready is kept in unavailable_, and start() returns false at once while one
 * is set.
 */
#include "player_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace velantrix_tavori_test {
namespace {

using Json = nlohmann::json;
using tavori_testing::FakePlayer;
using namespace std::chrono_literals;

// Waits inside the page stop within 25 s, below WebDriver's 30 s script time-out, so a wait
// answers null instead of the driver timing out.
constexpr auto kScriptLimit = 25s;

// The number fills four upper-case hex digits; for example, 1 gives
// "uuid:RINCON_000E58A0000101400".
std::string udn_of(std::size_t number) {
    return fmt::format("uuid:RINCON_000E58A0{:04X}01400", number);
}

// One zone group led by each fake, as a household of standalone players reports it.
std::string household_topology(const std::vector<std::unique_ptr<FakePlayer>>& players) {
    std::string groups;
    for (std::size_t i = 0; i < players.size(); ++i) {
        const std::string uid = players[i]->uid();
        groups += fmt::format(
            "<ZoneGroup Coordinator=\"{0}\" ID=\"{0}:1\"><ZoneGroupMember UUID=\"{0}\" "
            "Location=\"http://{1}:1400/xml/device_description.xml\" ZoneName=\"{2}\"/>"
            "</ZoneGroup>",
            uid, players[i]->ip(), FakePlayer::escape(PlayerWindow::zone_name(i + 1)));
    }
    const std::string state = "<ZoneGroupState><ZoneGroups>" + groups +
                              "</ZoneGroups><VanishedDevices></VanishedDevices></ZoneGroupState>";
    // The zone-group document is escaped and carried as the text of an outer ZoneGroupState
    // element, not as nested elements.
    return "<ZoneGroupState>" + FakePlayer::escape(state) + "</ZoneGroupState>";
}

// The page is up once its shell is there and the splash has gone.
constexpr const char* kPageUp =
    "document.getElementById('ta-shell') && !document.getElementById('ta-splash')";

}  // namespace

PlayerWindow::PlayerWindow(PlayerWindowOptions options) : options_(std::move(options)) {
    if (!session_.unavailable().empty()) {
        unavailable_ = session_.unavailable();
        tool_missing_ = session_.tool_missing();
        return;
    }
    // Zero players is raised to one. A fake that cannot be made throws runtime_error, and its text
    // becomes the unavailable reason.
    try {
        for (std::size_t n = 1; n <= std::max<std::size_t>(1, options_.players); ++n)
            players_.push_back(std::make_unique<FakePlayer>(
                FakePlayer::Options{.room_name = zone_name(n), .udn = udn_of(n)}));
    } catch (const std::runtime_error& error) {
        unavailable_ = error.what();
        return;
    }
    // Every fake answers with the same topology listing all the zones, so discovery finds the
    // whole household whichever fake it asks.
    const std::string topology = household_topology(players_);
    for (auto& player : players_) {
        player->reply("GetZoneGroupState", topology);
        player->set_container("FV:2", {});
        player->set_container("SQ:", {});
    }
}

PlayerWindow::~PlayerWindow() {
    // Only a driver that became ready has a running program to close.
    if (driver_ && driver_->ready()) close();
}

std::string PlayerWindow::card_id(std::size_t number) {
    return fmt::format("card-{}", number);
}

std::string PlayerWindow::zone_name(std::size_t number) {
    return fmt::format("Zone {}", number);
}

Json PlayerWindow::settings_document() const {
    Json cards = Json::array();
    for (std::size_t i = 0; i < players_.size(); ++i)
        cards.push_back({{"id", card_id(i + 1)},
                         {"name", zone_name(i + 1)},
                         {"ip", players_[i]->ip()},
                         {"zone", zone_name(i + 1)}});
    Json document = {{"players", cards}};
    // update() replaces whole top-level keys, so a "players" section in the options replaces the
    // cards made from the fakes.
    if (options_.settings.is_object()) document.update(options_.settings);
    return document;
}

bool PlayerWindow::start() {
    if (!unavailable_.empty()) return false;
    // The document is written before the program starts, because the page reads it at start-up.
    write_file(session_.settings_file(), settings_document().dump());
    x11_ = std::make_unique<X11Client>(session_.display());
    driver_ = std::make_unique<WebDriver>(session_, options_.program_args);
    if (!driver_->ready()) {
        unavailable_ = driver_->unavailable();
        tool_missing_ = driver_->tool_missing();
        return false;
    }
    // kPageUp yields true once the page is up; the null given after the time-out fails this
    // comparison.
    if (wait_for(kPageUp, Json::array(), kScriptLimit) != true) {
        unavailable_ = "the page did not come up";
        return false;
    }
    return true;
}

Json PlayerWindow::run(const std::string& script, const Json& args) {
    return driver_->execute_async(script, args);
}

Json PlayerWindow::wait_for(const std::string& expression, const Json& args,
                            std::chrono::milliseconds limit) {
    // Braces are doubled for fmt. The expression is evaluated in parentheses, and a throw counts
    // as not yet truthy, so polling goes on.
    const auto script = fmt::format(
        "const args = arguments[0];"
        "const done = arguments[arguments.length - 1];"
        "const end = Date.now() + {};"
        "const look = () => {{"
        "  let value;"
        "  try {{ value = ({}); }} catch (error) {{ value = undefined; }}"
        "  if (value) done(value);"
        "  else if (Date.now() > end) done(null);"
        "  else setTimeout(look, 20);"
        "}};"
        "look();",
        std::min(limit, std::chrono::duration_cast<std::chrono::milliseconds>(kScriptLimit))
            .count(),
        expression);
    return run(script, Json::array({args}));
}

bool PlayerWindow::click(const std::string& selector) {
    return run("const [selector, done] = arguments;"
               "const element = document.querySelector(selector);"
               "if (element) element.click();"
               "done(Boolean(element));",
               Json::array({selector})) == true;
}

bool PlayerWindow::wait_for_requests(std::size_t index,
                                     const std::function<bool(const RequestLog&)>& done,
                                     std::chrono::milliseconds limit) {
    // player() uses at(), so an index past the last fake throws out_of_range.
    return eventually([&] { return done(player(index).requests()); }, limit);
}

bool PlayerWindow::close() {
    // Without start() there is no X11 client, so there is nothing to close.
    if (!x11_) return false;
    const auto windows = x11_->windows_of(0);
    for (const auto& window : windows) x11_->request_close(window.id);
    return eventually([&] { return x11_->windows_of(0).empty(); });
}

}  // namespace velantrix_tavori_test
