// Remote commands acting on the cards of the real program under Xvfb, with two
// fake players as its cards: console-style control API clients (Python's
// websockets) see card 1's level and selection, a fader write sets the zone's
// volume and reaches the other client as a moving fader, and a datagram "PLAY01"
// starts card 1's cued take on its player.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "player_window.hpp"
#include "ready_or_skip.hpp"

namespace velantrix_tavori_test {
namespace {

using Json = nlohmann::json;
using tavori_testing::PlayerRequest;

constexpr const char* kToken = "routing-test-token";
constexpr const char* kFavouriteUri = "x-rincon-mp3radio://127.0.0.1/morning-jazz";

// A favourite as FV:2 lists it, playing a radio stream.
std::string favourite(const std::string& id, const std::string& title, const std::string& uri) {
    const std::string played =
        "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
        "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item id=\"R\" parentID=\"L\" "
        "restricted=\"true\"><dc:title>" +
        title + "</dc:title><upnp:class>object.item.audioItem.audioBroadcast</upnp:class>" +
        "</item></DIDL-Lite>";
    return "<item id=\"FV:2/" + id + "\" parentID=\"FV:2\" restricted=\"false\"><dc:title>" +
           title +
           "</dc:title><upnp:class>object.itemobject.item.sonos-favorite</upnp:class>"
           "<res protocolInfo=\"x-rincon-mp3radio:*:*:*\">" +
           uri + "</res><r:type>instantPlay</r:type><r:resMD>" +
           tavori_testing::FakePlayer::escape(played) + "</r:resMD></item>";
}

const PlayerRequest* first(const std::vector<PlayerRequest>& log, const std::string& action) {
    for (const auto& request : log)
        if (request.action == action) return &request;
    return nullptr;
}

// Fader 1's node in an update payload, or null.
Json fader_one(const Json& update) {
    const Json::json_pointer node("/audio/mixers/0/faders/1");
    return update.contains(node) ? update.at(node) : Json();
}

// The keys of fader 1 that the updates carried, with their last values.
Json fader_one_keys(const Json& updates) {
    Json keys = Json::object();
    for (const auto& update : updates)
        if (const Json node = fader_one(update); node.is_object()) keys.update(node);
    return keys;
}

TEST(RemoteRoutingWindowTest, ControlApiClientsAndADatagramDriveCardOneOnItsPlayer) {
    const auto udp_port = free_loopback_port(SOCK_DGRAM);
    const auto ws_port = free_loopback_port(SOCK_STREAM);
    PlayerWindow window({.players = 2,
                         .settings = {{"udp", {{"port", udp_port}, {"enabled", true}}},
                                      {"wsApi",
                                       {{"port", ws_port},
                                        {"enabled", true},
                                        {"faderMaxPlus10Db", false},
                                        {"token", kToken}}}}});
    REQUIRE_READY_OR_SKIP(window);
    window.player(0).set_container(
        "FV:2", {favourite("1", "Morning Jazz", kFavouriteUri),
                 favourite("2", "Late Show", "x-rincon-mp3radio://127.0.0.1/late-show")});
    if (!window.start()) REQUIRE_READY_OR_SKIP(window);
    // Card 1 has its zone's first reading.
    ASSERT_EQ(window.wait_for("document.querySelector('#ta-card-card-1 [data-badge]')"
                              "?.textContent.trim() === 'STOPPED'"),
              true);

    Process client({"/usr/bin/python3", VELANTRIX_TAVORI_ROUTING_CLIENT, std::to_string(ws_port),
                    kToken, "2"},
                   window.session().environment(), window.session().home() / "routing-client.log");
    ASSERT_EQ(client.wait(std::chrono::seconds(60)), 0) << client.output();
    const std::string output = client.output();
    const auto summary = output.rfind("{\"writer\"");
    ASSERT_NE(summary, std::string::npos) << output;
    const Json seen = Json::parse(output.substr(summary, output.find('\n', summary) - summary),
                                  nullptr, false);
    ASSERT_TRUE(seen.is_object()) << output;

    // The write set the zone's volume: -6 dB is 50 %.
    ASSERT_TRUE(window.wait_for_requests(0, [](const auto& log) {
        return first(log, "SetVolume") != nullptr;
    }));
    EXPECT_EQ(first(window.player(0).requests(), "SetVolume")->arg("DesiredVolume"), "50");
    EXPECT_EQ(window.player(0).state().volume, 50);
    EXPECT_EQ(first(window.player(1).requests(), "SetVolume"), nullptr);

    // The other client saw the fader move; the writer got the keys its write did
    // not set (the selection and the take it cued), not the level it wrote.
    const Json reader = fader_one_keys(seen["reader"]);
    EXPECT_EQ(reader.value("fader", Json()), -6.0) << seen.dump();
    EXPECT_EQ(reader.value("_percent", Json()), 50.0) << seen.dump();
    const Json writer = fader_one_keys(seen["writer"]);
    EXPECT_EQ(writer.value("sel", Json()), 1) << seen.dump();
    EXPECT_EQ(writer.value("_take", Json()).value("label", ""), "Morning Jazz") << seen.dump();
    for (const char* level : {"fader", "_volume", "_percent"})
        EXPECT_FALSE(writer.contains(level)) << level << " in " << seen.dump();
    // Selecting a favourite only cues it.
    EXPECT_EQ(first(window.player(0).requests(), "Play"), nullptr);

    send_loopback_datagram(udp_port, "PLAY01");
    ASSERT_TRUE(window.wait_for_requests(0, [](const auto& log) {
        return first(log, "Play") != nullptr;
    }));
    const auto log = window.player(0).requests();
    // A radio favourite plays by pointing the transport at its stream.
    ASSERT_NE(first(log, "SetAVTransportURI"), nullptr);
    EXPECT_EQ(first(log, "SetAVTransportURI")->arg("CurrentURI"), kFavouriteUri);
    EXPECT_EQ(first(window.player(1).requests(), "Play"), nullptr);
}

}  // namespace
}  // namespace velantrix_tavori_test
