#pragma once
// UPnP control of one Sonos player over SOAP on port 1400: volume, mute,
// transport, seek, grouping, queue, play mode, crossfade, browsing, playing an
// item from a cleared queue, and the player's UID and room name. Every
// operation blocks and never fails loudly: false, nothing, -1 or an empty list.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavori_core/json.hpp"
#include "tavori_sonos/didl.hpp"

namespace tavori_sonos::device {

// The playlist mode sent with each play request.
struct PlayMode {
    bool automation = false;  // the whole queue plays, repeating, with crossfade
    bool randomize = false;   // with automation: shuffled

    // An object {"automation", "randomize"} (each optional) or an array of at
    // most two booleans; the readers' error texts otherwise.
    static std::expected<PlayMode, std::string> from_json(const tavori_core::json::Json& value);
};

// A UPnP service of the player: its control path and service type.
struct Service {
    std::string_view path;
    std::string_view type;
};

inline constexpr Service kAvTransport{"/MediaRenderer/AVTransport/Control",
                                      "urn:schemas-upnp-org:service:AVTransport:1"};
inline constexpr Service kRenderingControl{"/MediaRenderer/RenderingControl/Control",
                                           "urn:schemas-upnp-org:service:RenderingControl:1"};
inline constexpr Service kContentDirectory{"/MediaServer/ContentDirectory/Control",
                                           "urn:schemas-upnp-org:service:ContentDirectory:1"};
inline constexpr Service kZoneGroupTopology{"/ZoneGroupTopology/Control",
                                             "urn:schemas-upnp-org:service:ZoneGroupTopology:1"};

inline constexpr std::string_view kArgsInstance = "<InstanceID>0</InstanceID>";
inline constexpr std::string_view kArgsMaster =
    "<InstanceID>0</InstanceID><Channel>Master</Channel>";

// One SOAP request; the answer body for a status of 200 to 299. `args` is
// inserted unchanged (callers escape values first).
std::optional<std::string> soap(std::string_view address, std::string_view path,
                                std::string_view service, std::string_view action,
                                std::string_view args);

std::int32_t get_volume(std::string_view address);
bool set_volume(std::string_view address, std::int32_t volume);
bool get_mute(std::string_view address);
bool set_mute(std::string_view address, bool muted);
enum class TransportAction { Play, Pause, Stop, Next, Previous };
// "play", "pause", "stop", "next" or "previous", exactly; none for any other word.
std::optional<TransportAction> transport_action(std::string_view word);
bool transport(std::string_view address, TransportAction action);
bool seek(std::string_view address, std::int64_t position_ms);
bool leave_group(std::string_view address);
bool join_group(std::string_view address, std::string_view coordinator_uuid);
bool load(std::string_view address, std::string_view uri, std::string_view metadata);
bool set_play_mode(std::string_view address, bool automation, bool randomize);
bool set_crossfade(std::string_view address, bool on);
// Direct children of a container, in pages of 100; `limit` <= 0 means all.
std::vector<didl::Item> browse(std::string_view address, std::string_view object_id,
                               std::int32_t limit);
// Replaces the queue with one item and plays it from `track` (1 = first).
bool play_item(std::string_view address, std::string_view uri, std::string_view metadata,
               std::uint32_t track, bool automation, bool randomize);
// The player's UID from its device description ("uuid:" removed), cached per address.
std::optional<std::string> rincon_uid(std::string_view address);
// The player's room name from its device description; not cached.
std::string room_name(std::string_view address);

// Everything the page shows about one player at one moment.
struct Snapshot {
    bool online = false;  // answered the transport or the position request
    std::string state;    // CurrentTransportState as sent
    std::string title;    // track title, or the station name for radio
    std::string artist;   // track artist, or the stream's current text for radio
    std::string album;
    std::int64_t durationMs = 0;
    std::int64_t positionMs = 0;
    std::int32_t volume = -1;  // -1: not reported
    bool muted = false;
    std::string artKey;           // absolute address, path on the player, or a track URI
    std::string coordinatorUuid;  // the coordinator followed as a group member
    std::string uuid;             // this player's UID

    // Adds the twelve entries, in this order, to the object being written.
    void serialize(tavori_core::json::OrderedJson& object) const;
};

// What GetMediaInfo tells: the coordinator of a group member, and the station of radio.
struct MediaInfo {
    std::string coordinator_uuid;
    std::string station_title;
    std::string station_art;
};

// GetTransportInfo and GetPositionInfo first; offline when neither answers,
// and then nothing more is sent. Never fails.
Snapshot snapshot(std::string_view address);
MediaInfo media_info(std::string_view address);

// The address to fetch a cover-art reference from.
std::string artwork_url(std::string_view address, std::string_view art_key);
// The cover art as "data:{type};base64,{…}"; nothing unless it is a non-empty image.
std::optional<std::string> artwork_data_uri(std::string_view address, std::string_view art_key);

}  // namespace tavori_sonos::device
