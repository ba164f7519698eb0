// One-player SOAP control against a fake player on its own loopback address.
#include "tavori_sonos/device.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <functional>

#include "tavori_testing/fake_player.hpp"
#include "tavori_testing/log_capture.hpp"

namespace tavori_sonos::device {
namespace {

using tavori_testing::FakePlayer;
using tavori_testing::PlayerRequest;
using tavori_testing::PlayerState;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The argument text inside the action element of a SOAP request body.
std::string args_of(const PlayerRequest& r) {
    // Rebuilds the opening tag exactly as the client writes it, with the u prefix bound to the
    // service type. Any other form gives "<unreadable>", which never equals an expected argument
    // text, so the comparison fails visibly.
    const std::string open = "<u:" + r.action + " xmlns:u=\"" + r.service + "\">";
    const std::size_t start = r.body.find(open);
    const std::size_t end = r.body.find("</u:" + r.action + ">");
    if (start == std::string::npos || end == std::string::npos) return "<unreadable>";
    return r.body.substr(start + open.size(), end - start - open.size());
}

std::vector<std::pair<std::string, std::string>> sent(const FakePlayer& player) {
    // Requests with an empty action are left out, so only SOAP calls are compared, in the order
    // the player received them.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : player.requests())
        if (!r.action.empty()) out.emplace_back(r.action, args_of(r));
    return out;
}

// Compares the whole raw request byte for byte, so the request line, header order, the SOAPACTION
// spelling, the quoted charset and a Content-Length taken from the envelope's byte size must all
// match. Exactly one request is expected, so set_volume sends nothing before its POST.
TEST(Soap, SendsTheEnvelopeAndBothHeaderLinesByteForByte) {
    FakePlayer player;
    ASSERT_TRUE(set_volume(player.ip(), 37));
    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
        "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:SetVolume "
        "xmlns:u=\"urn:schemas-upnp-org:service:RenderingControl:1\"><InstanceID>0</InstanceID>"
        "<Channel>Master</Channel><DesiredVolume>37</DesiredVolume></u:SetVolume></s:Body>"
        "</s:Envelope>";
    const std::string expected =
        "POST /MediaRenderer/RenderingControl/Control HTTP/1.1\r\n"
        "Host: " +
        player.ip() +
        "\r\n"
        "User-Agent: Velantrix-Tavori\r\n"
        "Connection: close\r\n"
        "Content-Type: text/xml; charset=\"utf-8\"\r\n"
        "SOAPACTION: \"urn:schemas-upnp-org:service:RenderingControl:1#SetVolume\"\r\n"
        "Content-Length: " +
        std::to_string(envelope.size()) + "\r\n\r\n" + envelope;
    ASSERT_EQ(player.requests().size(), 1u);
    EXPECT_EQ(player.requests()[0].raw, expected);
}

// An empty address is refused before any connection is made, by the raw soap call and by transport
// alike.
TEST(Soap, EmptyAddressSendsNothing) {
    EXPECT_FALSE(soap("", kAvTransport.path, kAvTransport.type, "Play", ""));
    EXPECT_FALSE(transport("", TransportAction::Play));
}

// Covers three kinds of failure: a SOAP fault, a non-200 status (a 302 is not followed), and a
// refused connection. get_volume reports any of them as -1.
TEST(Soap, FaultsAndOtherStatusesCountAsFailure) {
    FakePlayer player;
    player.fault("Play");
    EXPECT_FALSE(transport(player.ip(), TransportAction::Play));
    player.on("Pause", [](const PlayerRequest&) { return tavori_testing::PlayerReply{302, ""}; });
    EXPECT_FALSE(transport(player.ip(), TransportAction::Pause));
    player.set_mode(FakePlayer::Mode::Refuse);
    EXPECT_FALSE(transport(player.ip(), TransportAction::Stop));
    EXPECT_EQ(get_volume(player.ip()), -1);
}

// The answer comes back with chunked transfer encoding and must still be decoded to read the
// volume.
TEST(Soap, ChunkedAnswersAreRead) {
    FakePlayer player;
    player.set_mode(FakePlayer::Mode::Chunked);
    player.set_state({.volume = 61});
    EXPECT_EQ(get_volume(player.ip()), 61);
}

// One row of the operation table. run returns the operation's result, and expected lists its
// (action, argument text) pairs in order. An empty list means the operation must send nothing and
// report failure, since the loop compares the result with !expected.empty().
struct OperationCase {
    std::string_view name;
    std::function<bool(const std::string&)> run;
    std::vector<std::pair<std::string, std::string>> expected;
};

TEST(Operations, SendTheirActionsWithExactArguments) {
    const std::string master = "<InstanceID>0</InstanceID><Channel>Master</Channel>";
    const std::string instance = "<InstanceID>0</InstanceID>";
    // Volume is clamped to 0..100. Seek turns milliseconds into h:mm:ss and drops the remainder:
    // 3725000 ms is 3725 s, which is "1:02:05"; 59999 gives "0:00:59"; a negative value gives
    // "0:00:00". Hours are neither padded nor capped, so 360000000 ms gives "100:00:00".
    const OperationCase cases[] = {
        {"volume below 1 clamps to 0",
         [](auto& ip) { return set_volume(ip, -5); },
         {{"SetVolume", master + "<DesiredVolume>0</DesiredVolume>"}}},
        {"volume above 100 clamps",
         [](auto& ip) { return set_volume(ip, 150); },
         {{"SetVolume", master + "<DesiredVolume>100</DesiredVolume>"}}},
        {"mute",
         [](auto& ip) { return set_mute(ip, true); },
         {{"SetMute", master + "<DesiredMute>1</DesiredMute>"}}},
        {"unmute",
         [](auto& ip) { return set_mute(ip, false); },
         {{"SetMute", master + "<DesiredMute>0</DesiredMute>"}}},
        {"play",
         [](auto& ip) { return transport(ip, TransportAction::Play); },
         {{"Play", instance + "<Speed>1</Speed>"}}},
        {"pause",
         [](auto& ip) { return transport(ip, TransportAction::Pause); },
         {{"Pause", instance}}},
        {"stop",
         [](auto& ip) { return transport(ip, TransportAction::Stop); },
         {{"Stop", instance}}},
        {"next",
         [](auto& ip) { return transport(ip, TransportAction::Next); },
         {{"Next", instance}}},
        {"previous",
         [](auto& ip) { return transport(ip, TransportAction::Previous); },
         {{"Previous", instance}}},
        {"seek 1:02:05",
         [](auto& ip) { return seek(ip, 3725000); },
         {{"Seek", instance + "<Unit>REL_TIME</Unit><Target>1:02:05</Target>"}}},
        {"seek drops milliseconds",
         [](auto& ip) { return seek(ip, 59999); },
         {{"Seek", instance + "<Unit>REL_TIME</Unit><Target>0:00:59</Target>"}}},
        {"seek below 0",
         [](auto& ip) { return seek(ip, -1); },
         {{"Seek", instance + "<Unit>REL_TIME</Unit><Target>0:00:00</Target>"}}},
        {"seek past 99 hours",
         [](auto& ip) { return seek(ip, 360000000); },
         {{"Seek", instance + "<Unit>REL_TIME</Unit><Target>100:00:00</Target>"}}},
        {"leave group",
         [](auto& ip) { return leave_group(ip); },
         {{"BecomeCoordinatorOfStandaloneGroup", instance}}},
        {"join group",
         [](auto& ip) { return join_group(ip, "RINCON_B8E93781F0C401400"); },
         {{"SetAVTransportURI", instance +
                                    "<CurrentURI>x-rincon:RINCON_B8E93781F0C401400</CurrentURI>"
                                    "<CurrentURIMetaData></CurrentURIMetaData>"}}},
        {"load escapes the URI and the metadata",
         [](auto& ip) {
             // Both the URI and the metadata are XML-escaped as argument text. An entity already
             // present is escaped again, so "&amp;" arrives as "&amp;amp;".
             return load(ip, "x-sonosapi-stream:s24861?sid=254&flags=32",
                         "<DIDL-Lite><item id=\"R:0/0/12\"><dc:title>A &amp; "
                         "B</dc:title></item></DIDL-Lite>");
         },
         {{"SetAVTransportURI",
           instance +
               "<CurrentURI>x-sonosapi-stream:s24861?sid=254&amp;flags=32</CurrentURI>"
               "<CurrentURIMetaData>&lt;DIDL-Lite&gt;&lt;item id=&quot;R:0/0/12&quot;&gt;"
               "&lt;dc:title&gt;A &amp;amp; B&lt;/dc:title&gt;&lt;/item&gt;&lt;/DIDL-Lite&gt;"
               "</CurrentURIMetaData>"}}},
        {"crossfade on",
         [](auto& ip) { return set_crossfade(ip, true); },
         {{"SetCrossfadeMode", instance + "<CrossfadeMode>1</CrossfadeMode>"}}},
        {"play mode normal, randomize alone has no effect",
         [](auto& ip) { return set_play_mode(ip, false, true); },
         {{"SetPlayMode", instance + "<NewPlayMode>NORMAL</NewPlayMode>"},
          {"SetCrossfadeMode", instance + "<CrossfadeMode>0</CrossfadeMode>"}}},
        {"play mode repeat all",
         [](auto& ip) { return set_play_mode(ip, true, false); },
         {{"SetPlayMode", instance + "<NewPlayMode>REPEAT_ALL</NewPlayMode>"},
          {"SetCrossfadeMode", instance + "<CrossfadeMode>1</CrossfadeMode>"}}},
        {"play mode shuffle",
         [](auto& ip) { return set_play_mode(ip, true, true); },
         {{"SetPlayMode", instance + "<NewPlayMode>SHUFFLE</NewPlayMode>"},
          {"SetCrossfadeMode", instance + "<CrossfadeMode>1</CrossfadeMode>"}}},
        {"join without a coordinator sends nothing",
         [](auto& ip) { return join_group(ip, ""); },
         {}},
    };
    // Each case gets a fresh player, so its request log holds only that case's actions.
    for (const auto& c : cases) {
        FakePlayer player;
        EXPECT_EQ(c.run(player.ip()), !c.expected.empty()) << c.name;
        EXPECT_THAT(sent(player), ElementsAreArray(c.expected)) << c.name;
    }
}

// Only the exact lower-case words are accepted, with no trimming and no case folding; an empty
// word gives nothing.
TEST(Operations, TransportWordsAreReadExactly) {
    struct Case {
        std::string_view word;
        std::optional<TransportAction> action;
    };
    const Case cases[] = {
        {.word = "play", .action = TransportAction::Play},
        {.word = "pause", .action = TransportAction::Pause},
        {.word = "stop", .action = TransportAction::Stop},
        {.word = "next", .action = TransportAction::Next},
        {.word = "previous", .action = TransportAction::Previous},
        {.word = "Play", .action = std::nullopt},
        {.word = "PAUSE", .action = std::nullopt},
        {.word = "stop ", .action = std::nullopt},
        {.word = "", .action = std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(transport_action(c.word), c.action);
    }
}

// A failed SetPlayMode does not stop SetCrossfadeMode from being sent. The player ends with
// crossfade on, while the call still reports failure.
TEST(Operations, PlayModeStillSetsCrossfadeWhenTheModeFails) {
    FakePlayer player;
    player.fault("SetPlayMode");
    EXPECT_FALSE(set_play_mode(player.ip(), true, false));
    EXPECT_EQ(player.actions(), (std::vector<std::string>{"SetPlayMode", "SetCrossfadeMode"}));
    EXPECT_TRUE(player.state().crossfade);
}

// A volume may carry one '+' or '-' sign but no spaces, and must fit in int32; 2147483648 is one
// past the int32 maximum and reads as -1. Mute is true only for "1", so "true" reads as false.
TEST(Reading, VolumeAndMuteFromTheAnswer) {
    struct Case {
        std::string inner;
        std::int32_t volume;
    };
    const Case volumes[] = {
        {"<CurrentVolume>37</CurrentVolume>", 37},
        {"<CurrentVolume>+25</CurrentVolume>", 25},
        {"<CurrentVolume>-3</CurrentVolume>", -3},
        {"<CurrentVolume></CurrentVolume>", -1},
        {"", -1},
        {"<CurrentVolume> 5</CurrentVolume>", -1},
        {"<CurrentVolume>abc</CurrentVolume>", -1},
        {"<CurrentVolume>2147483648</CurrentVolume>", -1},
        {"<CurrentVolume>+-5</CurrentVolume>", -1},
    };
    for (const auto& c : volumes) {
        FakePlayer player;
        player.reply("GetVolume", c.inner);
        EXPECT_EQ(get_volume(player.ip()), c.volume) << c.inner;
    }
    const std::pair<std::string, bool> mutes[] = {
        {"<CurrentMute>1</CurrentMute>", true},
        {"<CurrentMute>0</CurrentMute>", false},
        {"<CurrentMute>true</CurrentMute>", false},
        {"", false},
    };
    for (const auto& [inner, muted] : mutes) {
        FakePlayer player;
        player.reply("GetMute", inner);
        EXPECT_EQ(get_mute(player.ip()), muted) << inner;
    }
}

// Builds n DIDL items titled "Track 0" to "Track n-1", which lets the tests check both the count
// and the order of what browse returns.
std::vector<std::string> tracks(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(
            "<item id=\"S:/music/" + std::to_string(i) +
            "\" parentID=\"SQ:3\" restricted=\"true\"><res "
            "protocolInfo=\"x-file-cifs:*:audio/flac:*\">"
            "x-file-cifs://nas/music/" +
            std::to_string(i) + ".flac</res><dc:title>Track " + std::to_string(i) +
            "</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class></item>");
    return out;
}

// (StartingIndex, RequestedCount) of each Browse request.
std::vector<std::pair<std::string, std::string>> pages(const FakePlayer& player) {
    // Collects the paging arguments of each Browse request, in sending order, ignoring every other
    // action.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : player.requests())
        if (r.action == "Browse") out.emplace_back(r.arg("StartingIndex"), r.arg("RequestedCount"));
    return out;
}

// Browse asks for pages of 100. It asks for less only when a limit leaves fewer: with limit 150
// the second request asks for 50. When TotalMatches is sent, paging stops once the total is
// reached, so 200 entries take two pages. Without a total, a full page prompts another request:
// 250 entries end on a short third page, and 200 on an empty one.
TEST(Browse, PagesByHundredUpToTheLimitOrTheTotal) {
    using P = std::pair<std::string, std::string>;
    struct Case {
        std::string_view name;
        int entries;
        bool send_total;
        std::int32_t limit;
        std::size_t items;
        std::vector<P> pages;
    };
    // For 120 entries with no limit, the second request still asks for 100, although only 20
    // remain.
    const Case cases[] = {
        {"all of 250", 250, true, 0, 250, {P{"0", "100"}, P{"100", "100"}, P{"200", "100"}}},
        {"limit 150", 250, true, 150, 150, {P{"0", "100"}, P{"100", "50"}}},
        {"negative limit means all", 120, true, -1, 120, {P{"0", "100"}, P{"100", "100"}}},
        {"total reached on a full page", 200, true, 0, 200, {P{"0", "100"}, P{"100", "100"}}},
        {"no total: on while pages are full",
         250,
         false,
         0,
         250,
         {P{"0", "100"}, P{"100", "100"}, P{"200", "100"}}},
        {"no total: an empty page ends it",
         200,
         false,
         0,
         200,
         {P{"0", "100"}, P{"100", "100"}, P{"200", "100"}}},
    };
    for (const auto& c : cases) {
        FakePlayer player;
        player.set_container("SQ:3", tracks(c.entries), std::nullopt, c.send_total);
        const auto items = browse(player.ip(), "SQ:3", c.limit);
        EXPECT_EQ(items.size(), c.items) << c.name;
        EXPECT_EQ(pages(player), c.pages) << c.name;
        if (!items.empty()) {
            EXPECT_EQ(items.back().title, "Track " + std::to_string(c.items - 1)) << c.name;
        }
    }
}

// The second Browse answers with a fault. The first page of 100 is kept and returned, even though
// the total of 150 was never reached.
TEST(Browse, StopsAtAFailedPageKeepingWhatItHas) {
    FakePlayer player;
    player.set_container("FV:2", tracks(150));
    int calls = 0;
    player.on("Browse", [&](const PlayerRequest& r) {
        if (++calls == 2) return tavori_testing::PlayerReply{500, tavori_testing::soap_fault(701)};
        std::string didl = std::string(didl::kDidlHeader);
        for (const auto& t : tracks(100)) didl += t;
        didl += "</DIDL-Lite>";
        return tavori_testing::PlayerReply{
            200, tavori_testing::soap_response(r.service, r.action,
                                               "<Result>" + FakePlayer::escape(didl) +
                                                   "</Result><NumberReturned>100</NumberReturned>"
                                                   "<TotalMatches>150</TotalMatches>")};
    });
    EXPECT_EQ(browse(player.ip(), "FV:2", 0).size(), 100u);
    // The container id passes through to ObjectID unchanged.
    EXPECT_EQ(player.requests().at(0).arg("ObjectID"), "FV:2");
}

std::size_t peak_resident_bytes() {
    rusage usage{};
    // ru_maxrss is read as kilobytes and is a high-water mark, so the difference measures only
    // growth past the earlier peak.
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// The answer carries 2,000,000 copies of "<a/>", which is 8,000,000 bytes. browse must return
// nothing, and the peak may grow by less than 64 MiB, well below the roughly twentyfold size a
// full tree would take.
TEST(Browse, AnAnswerOfEndlessElementsFailsWithoutExhaustingMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Sanitizer shadow memory would swamp the resident-size measurement.
    GTEST_SKIP() << "the sanitizers' own memory hides the tree's";
#endif
    // 8 MiB of empty elements: built as a tree, about 20 times that.
    std::string flood;
    for (int i = 0; i < 2'000'000; ++i) flood += "<a/>";
    FakePlayer player;
    player.on("Browse", [&](const PlayerRequest& r) {
        return tavori_testing::PlayerReply{
            200, tavori_testing::soap_response(r.service, r.action,
                                               "<Result></Result>" + flood +
                                                   "<NumberReturned>1</NumberReturned>")};
    });
    const std::size_t before = peak_resident_bytes();
    EXPECT_TRUE(browse(player.ip(), "FV:2", 0).empty());
    EXPECT_LT(peak_resident_bytes() - before, std::size_t{64} << 20);
}

// play_item steps through clear, add, point, play mode, crossfade, optional seek and play, in that
// order. Tracks 0 and 1 send no Seek, while track 5 does. Only AddURIToQueue, SetAVTransportURI
// and Play end the call with false. A failed clear is passed over silently. A failed play mode,
// crossfade or seek logs a warning and carries on.
TEST(PlayItem, RunsEveryStepInOrderAndStopsAtTheFatalOnes) {
    const std::vector<std::string> all = {"RemoveAllTracksFromQueue",
                                          "AddURIToQueue",
                                          "SetAVTransportURI",
                                          "SetPlayMode",
                                          "SetCrossfadeMode",
                                          "Seek",
                                          "Play"};
    // Drops the sixth action, Seek, for the cases that must not seek.
    const auto without_seek = [&] {
        auto v = all;
        v.erase(v.begin() + 5);
        return v;
    }();
    struct Case {
        std::string_view name;
        std::string failing;  // action answered with a fault
        std::uint32_t track;
        bool result;
        std::vector<std::string> actions;
        std::string warning;  // with "{ip}" for the address
    };
    const std::string mode_warning =
        "sonos: {ip} did not take the play mode; starting on whatever it had";
    const Case cases[] = {
        {"all steps, from the top", "", 1, true, without_seek, ""},
        {"track 0 sends no seek", "", 0, true, without_seek, ""},
        {"track 5 seeks", "", 5, true, all, ""},
        {"clearing the queue may fail", "RemoveAllTracksFromQueue", 1, true, without_seek, ""},
        {"adding fails",
         "AddURIToQueue",
         1,
         false,
         {"RemoveAllTracksFromQueue", "AddURIToQueue"},
         ""},
        {"pointing at the queue fails",
         "SetAVTransportURI",
         1,
         false,
         {"RemoveAllTracksFromQueue", "AddURIToQueue", "SetAVTransportURI"},
         ""},
        {"play mode refused", "SetPlayMode", 1, true, without_seek, mode_warning},
        {"crossfade refused", "SetCrossfadeMode", 1, true, without_seek, mode_warning},
        {"seek refused", "Seek", 5, true, all,
         "sonos: {ip} refused a seek to track 5; starting from the top"},
        {"play refused", "Play", 1, false, without_seek, ""},
    };
    // Each case gets a fresh player and a fresh log capture. When no warning is expected, the
    // device logger must have written nothing at all.
    for (const auto& c : cases) {
        FakePlayer player;
        if (!c.failing.empty()) player.fault(c.failing);
        tavori_testing::LogCapture log;
        EXPECT_EQ(play_item(player.ip(), "x-file-cifs://nas/a&b.flac", "<DIDL-Lite/>", c.track,
                            true, false),
                  c.result)
            << c.name;
        EXPECT_EQ(player.actions(), c.actions) << c.name;
        const auto lines = log.of("tavori_sonos::device");
        if (c.warning.empty()) {
            EXPECT_TRUE(lines.empty()) << c.name;
        } else {
            std::string expected = c.warning;
            // "{ip}" is four characters, replaced by the fake player's address.
            expected.replace(expected.find("{ip}"), 4, player.ip());
            EXPECT_TRUE(log.has(spdlog::level::warn, "tavori_sonos::device", expected)) << c.name;
        }
    }
}

// The URI and metadata go out XML-escaped. The transport is pointed at "x-rincon-queue:" plus the
// player's UID plus "#0". The seek uses TRACK_NR with the track number as given. Passing true for
// both flags leaves the play mode at SHUFFLE.
TEST(PlayItem, QueuesTheEscapedItemAndPointsTheTransportAtTheQueue) {
    FakePlayer player;
    ASSERT_TRUE(
        play_item(player.ip(), "x-file-cifs://nas/a&b.flac", "<DIDL-Lite/>", 5, true, true));
    const auto requests = player.requests();
    const auto find = [&](std::string_view action) {
        for (const auto& r : requests)
            if (r.action == action) return r;
        return PlayerRequest{};
    };
    EXPECT_EQ(find("AddURIToQueue").raw_arg("EnqueuedURI"), "x-file-cifs://nas/a&amp;b.flac");
    EXPECT_EQ(find("AddURIToQueue").raw_arg("EnqueuedURIMetaData"), "&lt;DIDL-Lite/&gt;");
    EXPECT_EQ(find("SetAVTransportURI").arg("CurrentURI"), "x-rincon-queue:" + player.uid() + "#0");
    EXPECT_EQ(find("Seek").arg("Unit"), "TRACK_NR");
    EXPECT_EQ(find("Seek").arg("Target"), "5");
    EXPECT_EQ(player.state().play_mode, "SHUFFLE");
    EXPECT_EQ(player.state().transport, "PLAYING");
}

// Players refuse radio streams in the queue (the fake as real ones do), so a
// stream is played by pointing the transport at it; everything else is queued.
// A stream is known by its URI scheme alone (each scheme case carries track
// metadata) or by the broadcast class of its metadata alone.
TEST(PlayItem, PlaysARadioStreamDirectlyAndQueuesEverythingElse) {
    // This metadata marks an item as a broadcast by its class alone, for the case whose URI scheme
    // says nothing.
    const std::string station =
        "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
        "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item id=\"F00092020s1\">"
        "<dc:title>Radio Eclair</dc:title>"
        "<upnp:class>object.item.audioItem.audioBroadcast</upnp:class></item></DIDL-Lite>";
    const std::string track =
        "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
        "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item id=\"S:1\">"
        "<dc:title>Song</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class>"
        "</item></DIDL-Lite>";
    const std::vector<std::string> direct = {"SetAVTransportURI", "Play"};
    const std::vector<std::string> queued = {"RemoveAllTracksFromQueue", "AddURIToQueue",
                                             "SetAVTransportURI",        "SetPlayMode",
                                             "SetCrossfadeMode",         "Seek",
                                             "Play"};
    struct Case {
        std::string_view name;
        std::string uri;
        std::string metadata;
        std::vector<std::string> actions;
        std::string title;  // what the card shows next
    };
    // The x-sonosapi-stream, x-sonosapi-radio, x-rincon-mp3radio, x-sonosapi-hls and aac schemes
    // go direct even with track metadata. A plain http URI goes direct only because of the
    // broadcast class. Every other item is queued.
    const Case cases[] = {
        {.name = "a station stream",
         .uri = "x-sonosapi-stream:s24940?sid=254&flags=8224&sn=0",
         .metadata = track,
         .actions = direct,
         .title = "Song"},
        {.name = "a radio show",
         .uri = "x-sonosapi-radio:ST%3aabc?sid=236",
         .metadata = track,
         .actions = direct,
         .title = "Song"},
        {.name = "an MP3 stream",
         .uri = "x-rincon-mp3radio://radio.example/live.mp3",
         .metadata = track,
         .actions = direct,
         .title = "Song"},
        {.name = "an HLS stream",
         .uri = "x-sonosapi-hls:stream?sid=1",
         .metadata = track,
         .actions = direct,
         .title = "Song"},
        {.name = "an AAC stream",
         .uri = "aac://radio.example/live.aac",
         .metadata = track,
         .actions = direct,
         .title = "Song"},
        {.name = "a broadcast by its class alone",
         .uri = "http://radio.example/live",
         .metadata = station,
         .actions = direct,
         .title = "Radio Eclair"},
        {.name = "a track",
         .uri = "x-file-cifs://nas/song.flac",
         .metadata = track,
         .actions = queued,
         .title = "Song"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlayer player;
        // With refusal on, a stream sent through the queue would fail at AddURIToQueue, and
        // play_item would return false.
        player.set_refuse_queued_streams(true);
        PlayerState before;
        before.queue = {{"x-file-cifs://nas/kept.flac", ""}};
        player.set_state(before);
        EXPECT_TRUE(play_item(player.ip(), c.uri, c.metadata, 3, true, true));
        EXPECT_EQ(player.actions(), c.actions);
        const auto state = player.state();
        EXPECT_EQ(state.transport, "PLAYING");
        // The direct path leaves the existing queue untouched. The play mode stays NORMAL even
        // though both flags were true, because no SetPlayMode is sent.
        if (c.actions == direct) {
            EXPECT_EQ(state.current_uri, c.uri);
            EXPECT_EQ(state.current_metadata, c.metadata);
            EXPECT_EQ(state.queue.size(), 1u);
            if (!state.queue.empty()) {
                EXPECT_EQ(state.queue[0].uri, "x-file-cifs://nas/kept.flac");
            }
            EXPECT_EQ(state.play_mode, "NORMAL");
        }
        // The queue is reset to what the queued path would leave, and refusal is turned off.
        // snapshot must then take the title from the station metadata for the class-only stream
        // and from the track metadata otherwise.
        player.set_refuse_queued_streams(false);
        player.set_state([&] {
            auto s = player.state();
            s.queue.clear();
            if (c.actions != direct) s.queue = {{c.uri, c.metadata}};
            return s;
        }());
        EXPECT_EQ(snapshot(player.ip()).title, c.title);
    }
}

// Checks the fake itself. Queued streams are accepted by default and refused only after
// set_refuse_queued_streams(true), and other URIs are still accepted, so the previous test's
// outcome rests on that switch.
TEST(FakePlayer, RefusesQueuedStreamsOnlyWhenTold) {
    FakePlayer player;
    const std::string stream = "x-sonosapi-stream:s1?sid=254";
    const auto add = [&](const std::string& uri) {
        return soap(player.ip(), "/MediaRenderer/AVTransport/Control",
                    "urn:schemas-upnp-org:service:AVTransport:1", "AddURIToQueue",
                    "<InstanceID>0</InstanceID><EnqueuedURI>" + uri +
                        "</EnqueuedURI><EnqueuedURIMetaData></EnqueuedURIMetaData>"
                        "<DesiredFirstTrackNumberEnqueued>0</DesiredFirstTrackNumberEnqueued>"
                        "<EnqueueAsNext>0</EnqueueAsNext>");
    };
    EXPECT_TRUE(add(stream));
    player.set_refuse_queued_streams(true);
    EXPECT_FALSE(add(stream));
    EXPECT_TRUE(add("x-file-cifs://nas/a.flac"));
}

// An empty URI sends no request at all. A player whose description fails costs exactly one
// description fetch and sends no SOAP action, because the UID for the queue URI cannot be learned.
TEST(PlayItem, SendsNothingWithoutAUriOrAUid) {
    FakePlayer player;
    EXPECT_FALSE(play_item(player.ip(), "", "<DIDL-Lite/>", 1, false, false));
    EXPECT_TRUE(player.requests().empty());

    FakePlayer unknown;
    unknown.set_description_status(404);
    EXPECT_FALSE(play_item(unknown.ip(), "x-file-cifs://nas/a.flac", "", 1, false, false));
    EXPECT_EQ(unknown.description_fetches(), 1u);
    EXPECT_TRUE(unknown.actions().empty());
}

// The UID is the UDN with any "uuid:" prefix removed, cached per address after the first success.
// An empty result is not cached, so two calls fetch twice. The room name is fetched on every call
// and passes non-ASCII text unchanged. A description answered with 404 gives an empty room name
// and no UID.
TEST(Description, UidIsCachedPerAddressRoomNameIsNot) {
    struct Case {
        std::string udn;
        std::optional<std::string> uid;
        std::size_t fetches_after_two_calls;
    };
    const Case cases[] = {
        {"uuid:ABC123", "ABC123", 1},
        {"ABC123", "ABC123", 1},
        {"uuid:RINCON_000E58A0123401400", "RINCON_000E58A0123401400", 1},
        {"uuid:", std::nullopt, 2},
        {"", std::nullopt, 2},
    };
    for (const auto& c : cases) {
        FakePlayer player({.room_name = "Cuisine été", .udn = c.udn});
        EXPECT_EQ(rincon_uid(player.ip()), c.uid) << c.udn;
        EXPECT_EQ(rincon_uid(player.ip()), c.uid) << c.udn;
        EXPECT_EQ(player.description_fetches(), c.fetches_after_two_calls) << c.udn;
        player.clear_log();
        EXPECT_EQ(room_name(player.ip()), "Cuisine été");
        EXPECT_EQ(room_name(player.ip()), "Cuisine été");
        EXPECT_EQ(player.description_fetches(), 2u);
    }
    FakePlayer gone;
    gone.set_description_status(404);
    EXPECT_EQ(room_name(gone.ip()), "");
    EXPECT_EQ(rincon_uid(gone.ip()), std::nullopt);
}

// PlayMode reads an object with optional keys (unknown ones ignored) or an array of up to two
// booleans, with missing values false. Errors carry the reader's exact texts for wrong types,
// arrays that are too long and non-container values.
TEST(PlayModeJson, ReadsObjectsAndShortArraysWithTheReadersTexts) {
    using tavori_core::json::Json;
    struct Case {
        const char* json;
        std::optional<PlayMode> mode;
        std::string error;
    };
    const Case cases[] = {
        {R"({"automation": true})", PlayMode{true, false}, ""},
        {R"({"automation": true, "randomize": true, "other": 3})", PlayMode{true, true}, ""},
        {R"({})", PlayMode{}, ""},
        {R"([true, true])", PlayMode{true, true}, ""},
        {R"([true])", PlayMode{true, false}, ""},
        {R"([])", PlayMode{}, ""},
        {R"([true, true, false])", std::nullopt,
         "invalid length 3, expected fewer elements in array"},
        {R"({"automation": null})", std::nullopt, "invalid type: null, expected a boolean"},
        {R"({"randomize": 1})", std::nullopt, "invalid type: integer `1`, expected a boolean"},
        {R"([true, "yes"])", std::nullopt, "invalid type: string \"yes\", expected a boolean"},
        {R"("shuffle")", std::nullopt,
         "invalid type: string \"shuffle\", expected struct PlayMode"},
        {R"(null)", std::nullopt, "invalid type: null, expected struct PlayMode"},
    };
    for (const auto& c : cases) {
        const auto mode = PlayMode::from_json(Json::parse(c.json));
        ASSERT_EQ(mode.has_value(), c.mode.has_value()) << c.json;
        if (mode) {
            EXPECT_EQ(mode->automation, c.mode->automation) << c.json;
            EXPECT_EQ(mode->randomize, c.mode->randomize) << c.json;
        } else {
            EXPECT_EQ(mode.error(), c.error) << c.json;
        }
    }
}

}  // namespace
}  // namespace tavori_sonos::device
