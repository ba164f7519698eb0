// The card view in the real program under Xvfb with two fake players as its cards:
// both cards show their names and what their zones play; a favourite loaded into
// card 1 waits without a request to the zone until Play, which sends the play
// sequence, and the badge and the transport button follow the first report that
// carries the new state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "player_window.hpp"
#include "ready_or_skip.hpp"

namespace velantrix_tavori_test {
namespace {

using Json = nlohmann::json;
using tavori_testing::PlayerRequest;
using tavori_testing::PlayerState;
using ::testing::ElementsAre;

constexpr const char* kFavouriteUri = "x-rincon-mp3radio://127.0.0.1/morning-jazz";

std::string didl_item(const std::string& title) {
    return "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
           "xmlns:r=\"urn:schemas-rinconnetworks-com:metadata-1-0/\" "
           "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item id=\"T1\" parentID=\"L\" "
           "restricted=\"true\"><dc:title>" +
           title +
           "</dc:title><upnp:class>object.item.audioItem.audioBroadcast</upnp:class></item>"
           "</DIDL-Lite>";
}

// A favourite as FV:2 lists it: its own entry and, in r:resMD, what is played.
std::string favourite(const std::string& id, const std::string& title, const std::string& uri) {
    return "<item id=\"FV:2/" + id + "\" parentID=\"FV:2\" restricted=\"false\"><dc:title>" +
           title +
           "</dc:title><upnp:class>object.itemobject.item.sonos-favorite</upnp:class>"
           "<res protocolInfo=\"x-rincon-mp3radio:*:*:*\">" +
           uri + "</res><r:type>instantPlay</r:type><r:resMD>" +
           tavori_testing::FakePlayer::escape(didl_item(title)) + "</r:resMD></item>";
}

// What a card shows, read in the page: name, badge, now-playing title, transport label.
constexpr const char* kShown =
    "[1, 2].map((n) => {"
    "  const card = document.getElementById('ta-card-card-' + n);"
    "  const text = (selector) => card?.querySelector(selector)?.textContent.trim() ?? null;"
    "  return [text('h3'), text('[data-badge]'), text('[data-now-playing] .title'),"
    "          card?.querySelector('[data-transport=play-pause]')?.getAttribute('aria-label')"
    "            ?? null];"
    "})";

// From now on, logs card 1's reports (their states) and, after each change of its
// badge or transport button, how many reports had arrived and what both showed.
constexpr const char* kWatchCardOne =
    "const done = arguments[arguments.length - 1];"
    "const card = document.getElementById('ta-card-card-1');"
    "window.__reports = [];"
    "window.__changes = [];"
    "const shown = () => [card.querySelector('[data-badge]').textContent.trim(),"
    "  card.querySelector('[data-transport=play-pause]').getAttribute('aria-label')];"
    "window.__TAVORI_IPC__.listen('sonos://status', (s) => {"
    "  if (s.id === 'card-1') window.__reports.push(s.state);"
    "}).then(() => {"
    "  new MutationObserver(() => {"
    "    const [badge, transport] = shown();"
    "    const last = window.__changes.at(-1);"
    "    if (!last || last.badge !== badge || last.transport !== transport)"
    "      window.__changes.push({reports: window.__reports.length, badge, transport});"
    "  }).observe(card, {subtree: true, childList: true, characterData: true, attributes: true});"
    "  done(true);"
    "}, (e) => done(String(e)));";

// Actions that change the player, in order (the polling reads left out).
std::vector<std::string> commands(const std::vector<PlayerRequest>& log) {
    std::vector<std::string> out;
    for (const auto& request : log)
        if (!request.action.empty() && !request.action.starts_with("Get") &&
            request.action != "Browse")
            out.push_back(request.action);
    return out;
}

const PlayerRequest* first(const std::vector<PlayerRequest>& log, const std::string& action) {
    for (const auto& request : log)
        if (request.action == action) return &request;
    return nullptr;
}

TEST(CardWindowTest, AFavouriteLoadedIntoACardPlaysOnPlayAndTheCardFollowsTheZone) {
    PlayerWindow window({.players = 2});
    REQUIRE_READY_OR_SKIP(window);
    window.player(0).set_container(
        "FV:2", {favourite("1", "Morning Jazz", kFavouriteUri),
                 favourite("2", "Late Show", "x-rincon-mp3radio://127.0.0.1/late-show")});
    PlayerState evening = window.player(1).state();
    evening.transport = "PLAYING";
    evening.queue = {{"x-rincon-mp3radio://127.0.0.1/evening", didl_item("Evening Song")}};
    window.player(1).set_state(evening);
    if (!window.start()) REQUIRE_READY_OR_SKIP(window);

    const Json before = Json::array({Json::array({"Zone 1", "STOPPED", "Nothing playing", "Play"}),
                                     Json::array({"Zone 2", "PLAYING", "Evening Song", "Pause"})});
    EXPECT_EQ(window.wait_for(std::string(kShown) + ".every((c, i) => JSON.stringify(c) === " +
                                  "JSON.stringify(args[i])) && " + kShown,
                              before),
              before)
        << window.run(std::string("arguments[0](") + kShown + ")").dump();

    const std::string row =
        "#ta-card-card-1 [data-browser] button.row[title='Load Morning Jazz into the player']";
    ASSERT_EQ(window.wait_for("document.querySelector(args[0]) !== null", Json::array({row})),
              true);
    ASSERT_EQ(window.run(kWatchCardOne), true);
    ASSERT_TRUE(window.click(row));
    EXPECT_EQ(window.wait_for("document.querySelector('#ta-card-card-1 [data-badge]')"
                              ".textContent.trim() === 'Loaded'"),
              true);
    // Loading a favourite puts no sound in the room.
    EXPECT_THAT(commands(window.player(0).requests()), ::testing::IsEmpty());

    ASSERT_TRUE(window.click("#ta-card-card-1 [data-transport=play-pause]"));
    ASSERT_TRUE(window.wait_for_requests(0, [](const auto& log) {
        return first(log, "Play") != nullptr;
    })) << ::testing::PrintToString(commands(window.player(0).requests()));
    const auto log = window.player(0).requests();
    // A radio favourite: the transport is pointed at the stream itself.
    EXPECT_THAT(commands(log), ElementsAre("SetAVTransportURI", "Play"));
    ASSERT_NE(first(log, "SetAVTransportURI"), nullptr);
    EXPECT_EQ(first(log, "SetAVTransportURI")->arg("CurrentURI"), kFavouriteUri);
    EXPECT_THAT(first(log, "SetAVTransportURI")->arg("CurrentURIMetaData"),
                ::testing::HasSubstr("Morning Jazz"));
    EXPECT_EQ(commands(window.player(1).requests()), std::vector<std::string>{});

    // The badge and the button follow the first report that has the zone playing.
    ASSERT_EQ(window.wait_for("window.__reports.includes('PLAYING') && "
                              "window.__changes.some((c) => c.badge === 'PLAYING')"),
              true);
    const Json seen = window.run(
        "arguments[0]({first: window.__reports.indexOf('PLAYING') + 1,"
        " change: window.__changes.find((c) => c.badge === 'PLAYING')})");
    EXPECT_EQ(seen["change"],
              Json({{"reports", seen["first"]}, {"badge", "PLAYING"}, {"transport", "Pause"}}))
        << seen.dump();
    EXPECT_EQ(window.wait_for(std::string(kShown) + "[0][2] === 'Morning Jazz'"), true);
}

}  // namespace
}  // namespace velantrix_tavori_test
