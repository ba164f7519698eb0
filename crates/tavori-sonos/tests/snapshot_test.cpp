// Snapshots and artwork against fake players and loopback image servers.
#include <gtest/gtest.h>

#include "tavori_sonos/device.hpp"
#include "tavori_testing/fake_player.hpp"
#include "tavori_testing/log_capture.hpp"
#include "tavori_testing/loopback_server.hpp"

namespace tavori_sonos::device {
namespace {

using tavori_testing::FakePlayer;
using tavori_testing::LoopbackServer;

// Wraps item content in a DIDL-Lite document with the namespaces and fixed ids of -1 that a player
// sends.
std::string didl_item(std::string_view inner) {
    return "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
           "xmlns:r=\"urn:schemas-rinconnetworks-com:metadata-1-0/\" "
           "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item id=\"-1\" parentID=\"-1\" "
           "restricted=\"true\">" +
           std::string(inner) + "</item></DIDL-Lite>";
}

// Body of a GetPositionInfo answer. Metadata and URI are escaped because they travel as text
// inside the SOAP elements. Duration and position stay raw so that tests can pass malformed times
// such as "bad".
std::string position_info(std::string_view duration, std::string_view rel_time,
                          std::string_view metadata, std::string_view uri) {
    return "<Track>1</Track><TrackDuration>" + std::string(duration) +
           "</TrackDuration><TrackMetaData>" + FakePlayer::escape(metadata) +
           "</TrackMetaData><TrackURI>" + FakePlayer::escape(uri) + "</TrackURI><RelTime>" +
           std::string(rel_time) +
           "</RelTime><AbsTime>NOT_IMPLEMENTED</AbsTime><RelCount>2147483647</RelCount>"
           "<AbsCount>2147483647</AbsCount>";
}

// Body of a GetMediaInfo answer. CurrentURI carries the transport that the coordinator check
// reads, and CurrentURIMetaData carries the station metadata.
std::string media_info_answer(std::string_view uri, std::string_view metadata) {
    return "<NrTracks>1</NrTracks><MediaDuration>NOT_IMPLEMENTED</MediaDuration><CurrentURI>" +
           FakePlayer::escape(uri) + "</CurrentURI><CurrentURIMetaData>" +
           FakePlayer::escape(metadata) +
           "</CurrentURIMetaData><NextURI></NextURI><NextURIMetaData></NextURIMetaData>"
           "<PlayMedium>NETWORK</PlayMedium><RecordMedium>NOT_IMPLEMENTED</RecordMedium>"
           "<WriteStatus>NOT_IMPLEMENTED</WriteStatus>";
}

// Spotify track whose title and art key hold entities, so the tests can check unescaping: the
// title must come out as Ex's & Oh's and the art key's &amp; as &.
const std::string kSpotifyTrack = didl_item(
    "<res protocolInfo=\"sonos.com-spotify:*:audio/x-spotify:*\" duration=\"0:03:25\">"
    "x-sonos-spotify:spotify%3atrack%3a70eD?sid=9&amp;flags=8224</res><r:streamContent></"
    "r:streamContent>"
    "<upnp:albumArtURI>/getaa?s=1&amp;u=x</upnp:albumArtURI><dc:title>Ex&apos;s &amp; "
    "Oh&apos;s</dc:title>"
    "<upnp:class>object.item.audioItem.musicTrack</upnp:class><dc:creator>Elle King</dc:creator>"
    "<upnp:album>Love Stuff</upnp:album>");

// When both transport and position fail, the snapshot is offline and keeps its defaults, including
// volume -1. The poll stops after these two actions and never fetches the description.
TEST(Snapshot, OfflineWhenNeitherTransportNorPositionAnswers) {
    FakePlayer player;
    player.fault("GetTransportInfo");
    player.fault("GetPositionInfo");
    const Snapshot s = snapshot(player.ip());
    EXPECT_FALSE(s.online);
    EXPECT_EQ(s.volume, -1);
    EXPECT_EQ(s.state, "");
    EXPECT_EQ(s.title, "");
    EXPECT_EQ(s.artKey, "");
    EXPECT_EQ(s.uuid, "");
    EXPECT_EQ(s.durationMs, 0);
    EXPECT_FALSE(s.muted);
    EXPECT_EQ(player.actions(), (std::vector<std::string>{"GetTransportInfo", "GetPositionInfo"}));
    EXPECT_EQ(player.description_fetches(), 0u);

    FakePlayer refusing;
    refusing.set_mode(FakePlayer::Mode::Refuse);
    EXPECT_FALSE(snapshot(refusing.ip()).online);
}

// A full poll asks five actions in this order and fetches the description once for the uuid. Times
// convert to milliseconds: 0:03:25 is 205 s, or 205000, and 0:01:02 is 62000. The second poll
// reuses the cached UID, so it asks the same actions without a fetch.
TEST(Snapshot, ReadsTheTrackAndAsksInOrderWithTheUidCached) {
    FakePlayer player;
    player.set_state({.volume = 42, .muted = true, .transport = "PLAYING"});
    player.reply("GetPositionInfo",
                 position_info("0:03:25", "0:01:02", kSpotifyTrack,
                               "x-sonos-spotify:spotify%3atrack%3a70eD?sid=9&flags=8224"));
    const Snapshot s = snapshot(player.ip());
    EXPECT_TRUE(s.online);
    EXPECT_EQ(s.state, "PLAYING");
    EXPECT_EQ(s.title, "Ex's & Oh's");
    EXPECT_EQ(s.artist, "Elle King");
    EXPECT_EQ(s.album, "Love Stuff");
    EXPECT_EQ(s.durationMs, 205000);
    EXPECT_EQ(s.positionMs, 62000);
    EXPECT_EQ(s.volume, 42);
    EXPECT_TRUE(s.muted);
    EXPECT_EQ(s.artKey, "/getaa?s=1&u=x");
    EXPECT_EQ(s.coordinatorUuid, "");
    EXPECT_EQ(s.uuid, player.uid());
    const std::vector<std::string> one_poll = {"GetTransportInfo", "GetPositionInfo", "GetVolume",
                                               "GetMute", "GetMediaInfo"};
    EXPECT_EQ(player.actions(), one_poll);
    EXPECT_EQ(player.description_fetches(), 1u);

    player.clear_log();
    (void)snapshot(player.ip());
    EXPECT_EQ(player.actions(), one_poll);
    EXPECT_EQ(player.description_fetches(), 0u);
}

// Titles outside ASCII take more bytes than characters: the player's
// Content-Length counts the bytes, and the whole answer is read up to it.
TEST(Snapshot, ReadsMetadataOutsideAsciiWhateverTheFraming) {
    const std::string title = "Caf\xC3\xA9 \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xB5";
    const std::string artist = "Bj\xC3\xB6rk";
    const std::string metadata =
        didl_item("<dc:title>" + title + "</dc:title><dc:creator>" + artist +
                  "</dc:creator><upnp:album>\xC3\x85</upnp:album>");
    // The same metadata must give the same fields whether the body is framed by Content-Length or
    // sent chunked.
    for (const auto mode : {FakePlayer::Mode::Normal, FakePlayer::Mode::Chunked}) {
        SCOPED_TRACE(mode == FakePlayer::Mode::Normal ? "Content-Length" : "chunked");
        FakePlayer player;
        player.set_mode(mode);
        player.reply("GetPositionInfo", position_info("0:03:25", "0:01:02", metadata,
                                                      "x-file-cifs://nas/caf\xC3\xA9.flac"));
        const Snapshot s = snapshot(player.ip());
        EXPECT_TRUE(s.online);
        EXPECT_EQ(s.title, title);
        EXPECT_EQ(s.artist, artist);
        EXPECT_EQ(s.album, "\xC3\x85");
        EXPECT_EQ(s.positionMs, 62000);
    }
}

// A failed position answer alone still leaves the player online. Track fields stay zero or empty,
// while the x-rincon:RINCON_C1 transport from the media info becomes the coordinator.
TEST(Snapshot, TransportAloneKeepsThePlayerOnline) {
    FakePlayer player;
    player.set_state({.volume = 30, .transport = "PAUSED_PLAYBACK"});
    player.fault("GetPositionInfo");
    player.reply("GetMediaInfo", media_info_answer("x-rincon:RINCON_C1", ""));
    const Snapshot s = snapshot(player.ip());
    EXPECT_TRUE(s.online);
    EXPECT_EQ(s.state, "PAUSED_PLAYBACK");
    EXPECT_EQ(s.durationMs, 0);
    EXPECT_EQ(s.positionMs, 0);
    EXPECT_EQ(s.title, "");
    EXPECT_EQ(s.artKey, "");
    EXPECT_EQ(s.volume, 30);
    EXPECT_EQ(s.coordinatorUuid, "RINCON_C1");
    EXPECT_EQ(s.uuid, player.uid());
}

// A non-empty albumArtURI on the item wins. An item with empty art falls back to the track URI.
// Empty metadata, or metadata that is not DIDL, gives an empty key. In every case 0:00:10 parses
// to 10000 ms and the unparseable "bad" gives a position of 0.
TEST(Snapshot, ArtKeyFallsBackToTheTrackUriOnlyWhenThereIsAnItem) {
    struct Case {
        std::string_view name;
        std::string metadata;
        std::string art_key;
    };
    const Case cases[] = {
        {"item art wins", kSpotifyTrack, "/getaa?s=1&u=x"},
        {"empty art gives the track URI",
         didl_item("<dc:title>T</dc:title><upnp:albumArtURI></upnp:albumArtURI>"),
         "x-file-cifs://nas/t.flac"},
        {"no metadata gives nothing", "", ""},
        {"metadata that is not DIDL gives nothing", "NOT_IMPLEMENTED", ""},
    };
    for (const auto& c : cases) {
        FakePlayer player;
        player.reply("GetPositionInfo",
                     position_info("0:00:10", "bad", c.metadata, "x-file-cifs://nas/t.flac"));
        const Snapshot s = snapshot(player.ip());
        EXPECT_EQ(s.artKey, c.art_key) << c.name;
        EXPECT_EQ(s.durationMs, 10000) << c.name;
        EXPECT_EQ(s.positionMs, 0) << c.name;
    }
}

// For radio, the title comes from the station's dc:title in the media info and the artist from the
// stream's r:streamContent, and the album stays empty. Station art replaces the track's art only
// when the station has some.
TEST(Snapshot, RadioShowsTheStationAndTheStreamText) {
    const std::string stream = didl_item(
        "<res "
        "protocolInfo=\"aac:*:application/octet-stream:*\">aac://http://stream.example/live</res>"
        "<r:streamContent>Artist - "
        "Song</r:streamContent><dc:title>aac://http://stream.example/live</dc:title>"
        "<upnp:class>object.item</upnp:class><upnp:albumArtURI>/getaa?s=1&amp;u=stream</"
        "upnp:albumArtURI>");
    const auto station = [](std::string_view art) {
        return didl_item(
            "<dc:title>Station "
            "One</dc:title><upnp:class>object.item.audioItem.AudioBroadcast</upnp:class>" +
            std::string(art) + "<desc id=\"cdudn\">SA_RINCON65031_</desc>");
    };
    struct Case {
        std::string_view name;
        std::string station_metadata;
        std::string art_key;
    };
    const Case cases[] = {
        {"no station art keeps the track's", station(""), "/getaa?s=1&u=stream"},
        {"station art wins",
         station("<upnp:albumArtURI>http://cdn.example/logo.png</upnp:albumArtURI>"),
         "http://cdn.example/logo.png"},
    };
    for (const auto& c : cases) {
        FakePlayer player;
        player.reply("GetPositionInfo", position_info("0:00:00", "0:12:00", stream,
                                                      "aac://http://stream.example/live"));
        player.reply("GetMediaInfo",
                     media_info_answer("x-sonosapi-stream:s17553?sid=254", c.station_metadata));
        const Snapshot s = snapshot(player.ip());
        EXPECT_EQ(s.title, "Station One") << c.name;
        EXPECT_EQ(s.artist, "Artist - Song") << c.name;
        EXPECT_EQ(s.album, "") << c.name;
        EXPECT_EQ(s.artKey, c.art_key) << c.name;
    }
}

// Only the lowercase x-rincon: prefix followed by a uuid names a coordinator. The queue form, an
// empty uuid, the uppercase scheme and an empty URI all give "". A failed GetMediaInfo leaves all
// three fields empty.
TEST(MediaInfo, CoordinatorOnlyFromAnXRinconTransport) {
    const std::pair<std::string, std::string> cases[] = {
        {"x-rincon:RINCON_U1", "RINCON_U1"},
        {"x-rincon-queue:RINCON_U2#0", ""},
        {"x-rincon:", ""},
        {"X-RINCON:RINCON_U3", ""},
        {"", ""},
    };
    for (const auto& [uri, coordinator] : cases) {
        FakePlayer player;
        player.reply("GetMediaInfo", media_info_answer(uri, ""));
        EXPECT_EQ(media_info(player.ip()).coordinator_uuid, coordinator) << uri;
    }
    FakePlayer down;
    down.fault("GetMediaInfo");
    const MediaInfo none = media_info(down.ip());
    EXPECT_EQ(none.coordinator_uuid + none.station_title + none.station_art, "");
}

// serialize appends its twelve keys after those already in the object, in a fixed order.
// OrderedJson keeps insertion order, so "id" stays first.
TEST(Snapshot, SerializesTwelveEntriesInOrder) {
    Snapshot s;
    s.online = true;
    s.state = "PLAYING";
    s.volume = 7;
    s.durationMs = 205000;
    tavori_core::json::OrderedJson object;
    object["id"] = "card-1";
    s.serialize(object);
    EXPECT_EQ(object.dump(),
              R"({"id":"card-1","online":true,"state":"PLAYING","title":"","artist":"","album":"",)"
              R"("durationMs":205000,"positionMs":0,"volume":7,"muted":false,"artKey":"",)"
              R"("coordinatorUuid":"","uuid":""})");
}

TEST(ArtworkUrl, FollowsItsFourRules) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"https://img/x.jpg", "https://img/x.jpg"},
        {"http://cdn.example/a.png", "http://cdn.example/a.png"},
        {"/getaa?s=1&u=x", "http://192.168.1.20:1400/getaa?s=1&u=x"},
        {"track:a b/c", "http://192.168.1.20:1400/getaa?u=track%3Aa%20b%2Fc"},
        {"HTTP://x", "http://192.168.1.20:1400/getaa?u=HTTP%3A%2F%2Fx"},
        {"x-file-cifs://nas/é.flac",
         "http://192.168.1.20:1400/getaa?u=x-file-cifs%3A%2F%2Fnas%2F%C3%A9.flac"},
    };
    for (const auto& [key, url] : cases) EXPECT_EQ(artwork_url("192.168.1.20", key), url) << key;
}

// Only a 200 answer with a non-empty body and a Content-Type starting with lowercase image/
// becomes a data URI. Parameters after the semicolon are dropped, and a bare image/ still counts.
// Capitals, other types, no type, an empty body, a 404 and a 302 redirect all give nullopt.
TEST(ArtworkDataUri, OnlyNonEmptyImagesBecomeDataUris) {
    using tavori_testing::http_answer;
    struct Case {
        std::string_view name;
        std::string answer;
        std::optional<std::string> uri;
    };
    const Case cases[] = {
        {"jpeg with a parameter",
         http_answer(200, "OK", "\xFF\xD8\xFF", "Content-Type: image/jpeg; q=1\r\n"),
         "data:image/jpeg;base64,/9j/"},
        {"png", http_answer(200, "OK", "\x89PNG", "Content-Type: image/png\r\n"),
         "data:image/png;base64,iVBORw=="},
        {"type in capitals", http_answer(200, "OK", "x", "Content-Type: Image/JPEG\r\n"),
         std::nullopt},
        {"html", http_answer(200, "OK", "<html>", "Content-Type: text/html\r\n"), std::nullopt},
        {"no type", http_answer(200, "OK", "x"), std::nullopt},
        {"bare image/", http_answer(200, "OK", "x", "Content-Type: image/\r\n"),
         "data:image/;base64,eA=="},
        {"empty image", http_answer(200, "OK", "", "Content-Type: image/png\r\n"), std::nullopt},
        {"not found", http_answer(404, "Not Found", "x", "Content-Type: image/png\r\n"),
         std::nullopt},
        {"redirect",
         http_answer(302, "Found", "", "Location: http://x/\r\nContent-Type: image/png\r\n"),
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case gets its own loopback server that returns the canned answer.
        LoopbackServer server(LoopbackServer::answer(c.answer));
        EXPECT_EQ(artwork_data_uri("127.0.0.1", server.url("/art")), c.uri) << c.name;
    }
    // An empty URL gives nullopt.
    EXPECT_EQ(artwork_data_uri("127.0.0.1", ""), std::nullopt);
}

// A track without art has its stream URI as art key: a live stream must be
// refused at its head, and an endless "image" at 16 MiB, never read to 128 MiB.
TEST(ArtworkDataUri, EndlessStreamsAreRefused) {
    struct Case {
        std::string_view name;
        std::string head;
        // The expected warning is written with a {url} placeholder because each server listens on
        // its own URL.
        std::string warning;  // with {url}
    };
    const Case cases[] = {
        {"live audio stream", "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n", ""},
        {"endless image", "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n",
         "http: {url} exceeded the 16777216-byte body cap; refusing it"},
    };
    for (const auto& c : cases) {
        // The server sends the head and then body bytes without end.
        LoopbackServer server(LoopbackServer::stream_endless(c.head));
        tavori_testing::LogCapture log;
        const std::string url = server.url("/stream");
        EXPECT_EQ(artwork_data_uri("127.0.0.1", url), std::nullopt) << c.name;
        // The audio stream is refused at its head, so the http target logs nothing. The endless
        // image is read until it passes the 16777216-byte cap, which logs one warning.
        const auto lines = log.of("tavori_core::http");
        if (c.warning.empty()) {
            EXPECT_TRUE(lines.empty()) << c.name;
        } else {
            std::string expected = c.warning;
            // Five is the length of the "{url}" placeholder being replaced.
            expected.replace(expected.find("{url}"), 5, url);
            EXPECT_TRUE(log.has(spdlog::level::warn, "tavori_core::http", expected)) << c.name;
        }
    }
}

}  // namespace
}  // namespace tavori_sonos::device
