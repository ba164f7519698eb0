#pragma once
// DIDL-Lite documents of the players (favourites, saved playlists, queue tracks,
// the current track) as a list of items: what the page shows and what a later
// play request sends back (the URI and a DIDL-Lite text for the one item).
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "tavori_sonos/xml/document.hpp"

namespace tavori_sonos::didl {

// The opening tag put in front of an item's own source to make it a document.
inline constexpr std::string_view kDidlHeader =
    "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\""
    " xmlns:r=\"urn:schemas-rinconnetworks-com:metadata-1-0/\""
    " xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">";
inline constexpr std::string_view kDidlFooter = "</DIDL-Lite>";

// One item or container of a DIDL-Lite document.
struct Item {
    std::string id;               // the "id" attribute
    std::string title;            // child `title`
    std::string artist;           // child `creator`
    std::string album;            // child `album`
    std::string upnpClass;        // child `class`, e.g. object.container.playlistContainer
    std::string albumArtUri;      // child `albumArtURI`
    std::string uri;              // the first child `res`
    std::int64_t durationMs = 0;  // that `res`'s "duration" attribute
    std::string metadata;         // a DIDL-Lite document for this one item
    bool isContainer = false;

    Item clone() const { return *this; }
    bool operator==(const Item&) const = default;
};

// The items and containers directly under the root, in document order; empty
// for a blank, malformed or refused document.
std::vector<Item> parse(std::string_view text);

// One item of a parsed document; `source` is the whole text that was parsed.
Item item_from(const xml::Element& element, std::string_view source);

// The page's form: "id", "title", "artist", "album", "upnpClass", "albumArtUri",
// "uri", "durationMs", "metadata", "isContainer", in that order.
void to_json(nlohmann::ordered_json& json, const Item& item);

}  // namespace tavori_sonos::didl
