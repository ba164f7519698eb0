/*
 * Tests for the DIDL-Lite reader, which turns a DIDL-Lite document into a list of Item values and
 * rebuilds each entry's metadata as a standalone document. Inline cases are wrapped in the shared
 * kOpen/kClose header by didl(), and recorded player answers are loaded with fixture(). The XML
 * helpers pull the embedded, escaped DIDL text out of the Result or TrackMetaData element before
 * it is parsed. Most checks compare against kOpen + the entry's exact source + kClose, so the
 * header text itself is part of what the tests expect.
 */
#include "tavori_sonos/didl.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tavori_sonos/xml.hpp"

namespace tavori_sonos::didl {
namespace {

// Header that the reader places in front of every rebuilt item; tests compare against it verbatim.
const std::string kOpen =
    "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
    "xmlns:r=\"urn:schemas-rinconnetworks-com:metadata-1-0/\" "
    "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">";
const std::string kClose = "</DIDL-Lite>";

// Wraps a body in the standard header and footer so inline cases read like real Browse answers.
std::string didl(const std::string& body) {
    return kOpen + body + kClose;
}

std::string fixture(const std::string& name) {
    // Binary mode keeps the fixture bytes, line endings included, exactly as recorded, which the
    // byte-for-byte metadata checks rely on.
    std::ifstream in(std::string(TAVORI_SONOS_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The DIDL-Lite document a Browse answer carries in its Result element.
std::string browse_result(const std::string& name) {
    return xml::first_text(fixture(name), "Result");
}

// The source of the element that starts with `start` and ends at the next `end`.
std::string cut(const std::string& text, const std::string& start, const std::string& end) {
    const auto from = text.find(start);
    const auto to = text.find(end, from);
    EXPECT_NE(from, std::string::npos) << start;
    EXPECT_NE(to, std::string::npos) << end;
    // The length runs from the start of `start` through the end of `end`, e.g. start at 10 and
    // "</item>" found at 30 gives 30 + 7 - 10 = 27 bytes, covering offsets 10 to 36.
    return text.substr(from, to + end.size() - from);
}

TEST(DidlHeader, OpensEveryRebuiltItemWhateverTheDocumentDeclares) {
    // Pins the header's length so that any edit to kOpen shows up here first, since every metadata
    // expectation below is built from it.
    ASSERT_EQ(kOpen.size(), 216u);
    const auto items = parse(
        "<Anything xmlns:x='urn:x'><x:item id='a'><x:title>A</x:title></x:item>"
        "</Anything>");
    ASSERT_EQ(items.size(), 1u);
    // The item's own source is copied unchanged, prefix and all, even though kOpen does not bind
    // that prefix; the original root and its declarations are dropped.
    EXPECT_EQ(items[0].metadata, kOpen + "<x:item id='a'><x:title>A</x:title></x:item>" + kClose);
}

TEST(DidlParse, GivesNothingForUnusableText) {
    const std::string unusable[] = {
        "",
        " \n\t\xC2\xA0",
        "not xml",
        "<DIDL-Lite><item id='1'>",
        "<!DOCTYPE DIDL-Lite><DIDL-Lite><item id='1'/></DIDL-Lite>",
        "<DIDL-Lite><dc:title>unbound</dc:title></DIDL-Lite>",
    };
    // Empty text, blank text with non-ASCII bytes, non-XML, an unclosed element, a DOCTYPE and an
    // unbound prefix each yield an empty list rather than an error.
    for (const auto& text : unusable) EXPECT_TRUE(parse(text).empty()) << text;
}

TEST(DidlParse, TakesItemsAndContainersUnderTheRootInOrder) {
    const auto items = parse(
        "<Anything xmlns:x='urn:x'>"
        "<item id='a'/><desc id='skipped'/><container id='b'><item id='nested'/></container>"
        "<x:item id='c'/><Item id='wrong case'/>text<!-- comment --></Anything>");
    // Only direct children of the root whose local name is exactly item or container are taken, in
    // document order. desc, the nested item, the capitalised Item, text and comments are skipped.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, "a");
    EXPECT_EQ(items[1].id, "b");
    EXPECT_EQ(items[2].id, "c");
}

TEST(DidlParse, ParsesUntrimmedTextWithTrailingBlankLines) {
    // Blank lines after the closing root tag must not stop the document from parsing.
    EXPECT_EQ(parse(didl("<item id='1'/>") + "\n\n").size(), 1u);
}

TEST(DidlItem, ReadsFieldsUnderAnyPrefixFromDirectChildrenOnly) {
    const auto items =
        parse(didl("<item id=\"T:1\" parentID=\"T:\">"
                   "<dc:title>Blue in Green</dc:title><dc:creator>Miles Davis</dc:creator>"
                   "<upnp:album>Kind of Blue</upnp:album>"
                   "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
                   "<upnp:albumArtURI>/getaa?s=1&amp;u=x</upnp:albumArtURI><upnp:albumArtURI>/"
                   "second</upnp:albumArtURI>"
                   "<r:x><dc:title>nested</dc:title></r:x></item>"
                   "<item><other:title xmlns:other='urn:other'>other namespace</other:title></item>"
                   "<item><title>no prefix</title></item>"));
    // Fields are matched by local name under any prefix or none, but only on direct children. The
    // dc:title inside r:x is ignored, the first albumArtURI wins, entities are decoded, and a
    // missing id reads as an empty string.
    ASSERT_EQ(items.size(), 3u);
    const Item& track = items[0];
    EXPECT_EQ(track.id, "T:1");
    EXPECT_EQ(track.title, "Blue in Green");
    EXPECT_EQ(track.artist, "Miles Davis");
    EXPECT_EQ(track.album, "Kind of Blue");
    EXPECT_EQ(track.upnpClass, "object.item.audioItem.musicTrack");
    EXPECT_EQ(track.albumArtUri, "/getaa?s=1&u=x");
    EXPECT_EQ(items[1].id, "");
    EXPECT_EQ(items[1].title, "other namespace");
    EXPECT_EQ(items[2].title, "no prefix");
}

TEST(DidlItem, ReadsOnlyTheFirstRes) {
    struct Case {
        std::string body;
        std::string uri;
        std::int64_t duration;
    };
    // Only the first res counts. "0:03:25" is 3 × 60 + 25 = 205 s, giving 205000 ms. An unparsable
    // duration gives 0. An empty first res gives an empty uri, even when a later res has text.
    const Case cases[] = {
        {"", "", 0},
        {"<res>x-file:a</res>", "x-file:a", 0},
        {"<res duration='0:03:25'>x-file:a</res><res duration='1:00:00'>x-file:b</res>", "x-file:a",
         205000},
        {"<res duration='NOT_IMPLEMENTED'>x?a=1&amp;b=2</res>", "x?a=1&b=2", 0},
        {"<res duration='0:01:00'></res><res>later</res>", "", 60000},
    };
    for (const auto& c : cases) {
        const auto items = parse(didl("<item id='1'>" + c.body + "</item>"));
        ASSERT_EQ(items.size(), 1u) << c.body;
        EXPECT_EQ(items[0].uri, c.uri) << c.body;
        EXPECT_EQ(items[0].durationMs, c.duration) << c.body;
    }
}

TEST(DidlItem, IsAContainerWhenTheClassSaysSoInLowerCase) {
    // Only a class that begins with the lower-case "object.container" marks an entry as a
    // container. A capital C, a class that merely contains "item" text, or an empty class does
    // not.
    const std::pair<std::string, bool> cases[] = {
        {"object.container.playlistContainer", true},
        {"object.container.album.musicAlbum.sonos-favorite", true},
        {"object.item.audioItem.musicTrack", false},
        {"object.itemobject.item.sonos-favorite", false},
        {"object.Container.playlist", false},
        {"", false},
    };
    for (const auto& [cls, expected] : cases) {
        const auto items =
            parse(didl("<container><upnp:class>" + cls + "</upnp:class></container>"));
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].isContainer, expected) << cls;
    }
}

TEST(DidlItem, PrefersTheStoredResMD) {
    // When r:resMD is present, its text is used as the metadata after one round of entity
    // decoding, so "&amp;amp;" becomes "&amp;". Only the first r:resMD is read.
    const auto items = parse(
        didl("<item id='FV:2/1'><r:resMD>&lt;DIDL-Lite&gt;&amp;amp;&lt;/DIDL-Lite&gt;</r:resMD>"
             "<r:resMD>second</r:resMD></item>"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].metadata, "<DIDL-Lite>&amp;</DIDL-Lite>");  // unescaped once
}

TEST(DidlItem, RebuildsMetadataFromTheElementsSourceByteForByte) {
    // Odd spacing, mixed quotes, entities, character references, CDATA, non-ASCII bytes and an
    // empty r:resMD all have to survive the rebuild untouched. An empty r:resMD falls back to the
    // element's own source.
    const std::string item =
        "<item  id='S:1'\n restricted=\"true\"><dc:title>Rock &amp; Roll &#233; "
        "caf\xC3\xA9</dc:title>"
        "<res protocolInfo=\"x:*:*:*\">x?a=1&amp;b=2</res><![CDATA[raw]]><r:resMD></r:resMD></item "
        ">";
    const auto items = parse(kOpen + "\n  " + item + "\n  <item id=\"e\"/>\n" + kClose);
    ASSERT_EQ(items.size(), 2u);
    // The whitespace between items is not part of either rebuilt item.
    EXPECT_EQ(items[0].metadata, kOpen + item + kClose);
    EXPECT_EQ(items[1].metadata, kOpen + "<item id=\"e\"/>" + kClose);
}

TEST(DidlItem, RebuiltMetadataIsEmptyWhenTheSourceCannotBeCut) {
    const std::string text = didl("<item id='\xC3\xA9'/>");
    const auto doc = xml::Document::parse(text);
    ASSERT_TRUE(doc);
    const xml::Element element = *doc->root().child("item");
    // item_from cuts the element's recorded byte range out of whatever text it is given, so that
    // text has to be the one the element was parsed from.
    EXPECT_EQ(item_from(element, text).metadata, kOpen + "<item id='\xC3\xA9'/>" + kClose);
    // A text that ends before the element's range does is rejected, and the rebuilt metadata is
    // left empty.
    EXPECT_EQ(item_from(element, text.substr(0, element.source_end() - 1)).metadata, "");
    // A source whose bytes at the range's ends sit inside a character.
    std::string shifted = text;
    shifted[element.source_begin()] = '\x80';
    EXPECT_EQ(item_from(element, shifted).metadata, "");
}

TEST(DidlItem, WritesTheJsonKeysInTheirOrder) {
    // Aggregate order: id, title, artist, album, upnpClass, albumArtUri, uri, durationMs,
    // metadata, isContainer. clone() must emit the JSON keys in that same order.
    Item item{"SQ:3",
              "Sunday",
              "Various",
              "Mix",
              "object.container.playlistContainer",
              "/a",
              "file:///jffs/settings/savedqueues.rsq#3",
              205000,
              "<DIDL-Lite/>",
              true};
    const nlohmann::ordered_json json = item.clone();
    EXPECT_EQ(json.dump(),
              "{\"id\":\"SQ:3\",\"title\":\"Sunday\",\"artist\":\"Various\",\"album\":\"Mix\","
              "\"upnpClass\":\"object.container.playlistContainer\",\"albumArtUri\":\"/a\","
              "\"uri\":\"file:///jffs/settings/savedqueues.rsq#3\",\"durationMs\":205000,"
              "\"metadata\":\"<DIDL-Lite/>\",\"isContainer\":true}");
}

TEST(DidlFixtures, FavouritesWithRadioStationsAsAPlayerSendsThem) {
    const std::string result = browse_result("favourites_browse.xml");
    const auto items = parse(result);
    // Four favourites are expected. The first has a resMD whose stored item is rebuilt under
    // kOpen, while its own class and uri come from the favourite entry.
    ASSERT_EQ(items.size(), 4u);

    const Item& tunein = items[0];
    EXPECT_EQ(tunein.id, "FV:2/13");
    EXPECT_EQ(tunein.title,
              "Radio \xC3\x89"
              "clair");
    EXPECT_EQ(tunein.upnpClass, "object.itemobject.item.sonos-favorite");
    EXPECT_FALSE(tunein.isContainer);
    EXPECT_EQ(tunein.uri, "x-sonosapi-stream:s96510?sid=254&flags=8224&sn=0");
    EXPECT_EQ(tunein.albumArtUri, "https://cdn-profiles.tunein.com/s96510/images/logoq.png?t=1");
    EXPECT_EQ(tunein.durationMs, 0);
    EXPECT_EQ(tunein.metadata,
              kOpen +
                  "<item id=\"F00092020s96510\" parentID=\"L\" restricted=\"true\">"
                  "<dc:title>Radio \xC3\x89"
                  "clair</dc:title>"
                  "<upnp:class>object.item.audioItem.audioBroadcast</upnp:class>"
                  "<desc id=\"cdudn\" nameSpace=\"urn:schemas-rinconnetworks-com:metadata-1-0/\">"
                  "SA_RINCON65031_</desc></item>" +
                  kClose);

    EXPECT_EQ(items[1].title, "Jazz & Blues FM");
    EXPECT_EQ(items[1].uri, "x-rincon-mp3radio://stream.example.net:8000/jazz");
    // The title reads back decoded, while the metadata keeps the escaped source.
    EXPECT_NE(items[1].metadata.find("<dc:title>Jazz &amp; Blues FM</dc:title>"),
              std::string::npos);

    EXPECT_EQ(items[2].uri, "file:///jffs/settings/savedqueues.rsq#3");
    // The stored metadata of a saved-queue favourite must itself parse as a container entry.
    const auto stored = parse(items[2].metadata);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].isContainer);

    // An empty r:resMD: the favourite's own source is sent instead.
    EXPECT_EQ(items[3].metadata, kOpen + cut(result, "<item id=\"FV:2/16\"", "</item>") + kClose);
}

TEST(DidlFixtures, SavedPlaylistsAsAPlayerSendsThem) {
    const std::string result = browse_result("playlists_browse.xml");
    const auto playlists = parse(result);
    ASSERT_EQ(playlists.size(), 2u);
    EXPECT_EQ(playlists[0].id, "SQ:3");
    EXPECT_EQ(playlists[1].title, "Rock & Roll");
    EXPECT_TRUE(playlists[1].isContainer);
    EXPECT_EQ(playlists[1].uri, "file:///jffs/settings/savedqueues.rsq#4");
    EXPECT_EQ(playlists[1].albumArtUri,
              "/getaa?s=1&u=x-sonos-spotify%3aspotify%253atrack%253a3n3Ppam7vgaVa1iaRUc9Lp%3fsid%"
              "3d9%26flags%3d0");
    EXPECT_EQ(playlists[1].metadata,
              kOpen + cut(result, "<container id=\"SQ:4\"", "</container>") + kClose);
    // The rebuilt metadata is a document that reads back as the same playlist.
    const auto again = parse(playlists[1].metadata);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].title, "Rock & Roll");
    // Parsing rebuilt metadata reproduces the same metadata, so a rebuild is stable when applied
    // twice.
    EXPECT_EQ(again[0].metadata, playlists[1].metadata);

    const auto tracks = parse(browse_result("playlist_tracks_browse.xml"));
    ASSERT_EQ(tracks.size(), 3u);
    // Durations come from the first res, e.g. 562000 ms is 9 min 22 s.
    EXPECT_EQ(tracks[0].durationMs, 562000);
    EXPECT_EQ(tracks[1].title, "Blue in Green");
    EXPECT_EQ(tracks[2].title, "F\xC3\xBCr Elise");
    EXPECT_EQ(tracks[2].artist, "Ludwig van Beethoven");
    EXPECT_EQ(tracks[2].album,
              "Klavierst\xC3\xBC"
              "cke");
    EXPECT_EQ(tracks[2].durationMs, 175000);
    EXPECT_FALSE(tracks[2].isContainer);
}

TEST(DidlFixtures, CurrentTrackMetadataOfAPositionAnswer) {
    const std::string answer = fixture("position_info.xml");
    // TrackMetaData holds escaped DIDL text. first_text yields the decoded document, which is then
    // parsed like a Browse result.
    const auto items = parse(xml::first_text(answer, "TrackMetaData"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Rock 'n' Roll & Co");
    EXPECT_EQ(items[0].artist, "The Example Band");
    EXPECT_EQ(items[0].durationMs, 205000);
    EXPECT_EQ(items[0].uri,
              "x-sonos-spotify:spotify%3atrack%3a6rqhFgbbKwnb9MLmUQDhG6?sid=9&flags=8224&sn=9");
    // The relative position is converted the same way as res durations; 62000 ms is 1 min 2 s.
    EXPECT_EQ(xml::hms_to_ms(xml::first_text(answer, "RelTime")), 62000);
}

}  // namespace
}  // namespace tavori_sonos::didl
