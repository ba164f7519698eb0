// One poll of a player: transport, position, volume, mute, media info and UID.
#include <fmt/format.h>

#include "tavori_core/text.hpp"
#include "tavori_sonos/device.hpp"
#include "tavori_sonos/xml.hpp"

namespace tavori_sonos::device {
namespace {

// What GetPositionInfo tells about the current track.
struct Track {
    // Both times are in milliseconds, converted by xml::hms_to_ms from the TrackDuration and
    // RelTime texts.
    std::int64_t duration_ms = 0;
    std::int64_t position_ms = 0;
    std::string title, artist, album, art_key;
    // The streamContent text of the track metadata; snapshot shows it as the artist when a radio
    // station is playing.
    std::string stream_text;
};

Track track_from(const std::string& answer) {
    Track track;
    track.duration_ms = xml::hms_to_ms(xml::first_text(answer, "TrackDuration"));
    track.position_ms = xml::hms_to_ms(xml::first_text(answer, "RelTime"));
    const std::string uri = xml::first_text(answer, "TrackURI");
    const std::string metadata = xml::first_text(answer, "TrackMetaData");
    // Read from the raw metadata before DIDL parsing, so it is kept even when no item parses.
    track.stream_text = xml::first_text(metadata, "streamContent");
    const auto items = didl::parse(metadata);
    // Without a parsed item, title, artist, album and art key stay empty, while the times and
    // stream text are kept.
    if (items.empty()) return track;
    const didl::Item& item = items.front();
    track.title = item.title;
    track.artist = item.artist;
    track.album = item.album;
    // When there is no album art, the track URI stands in as the art key.
    track.art_key = item.albumArtUri.empty() ? uri : item.albumArtUri;
    return track;
}

}  // namespace

// Keys are assigned in a fixed order, and an ordered JSON object keeps that order when written
// out.
void Snapshot::serialize(tavori_core::json::OrderedJson& object) const {
    object["online"] = online;
    object["state"] = state;
    object["title"] = title;
    object["artist"] = artist;
    object["album"] = album;
    object["durationMs"] = durationMs;
    object["positionMs"] = positionMs;
    object["volume"] = volume;
    object["muted"] = muted;
    object["artKey"] = artKey;
    object["coordinatorUuid"] = coordinatorUuid;
    object["uuid"] = uuid;
}

MediaInfo media_info(std::string_view address) {
    MediaInfo info;
    const auto answer =
        soap(address, kAvTransport.path, kAvTransport.type, "GetMediaInfo", kArgsInstance);
    if (!answer) return info;
    const std::string uri = xml::first_text(*answer, "CurrentURI");
    // A CurrentURI of the form x-rincon:<uuid> names the coordinator this player follows; any
    // other URI leaves coordinator_uuid empty.
    if (const auto uuid = tavori_core::text::strip_prefix(uri, "x-rincon:"))
        info.coordinator_uuid = *uuid;
    const std::string metadata = xml::first_text(*answer, "CurrentURIMetaData");
    // The class check ignores case, and station title and art are taken only for broadcasts.
    if (xml::contains_ci(xml::first_text(metadata, "class"), "audioBroadcast")) {
        info.station_title = xml::first_text(metadata, "title");
        info.station_art = xml::first_text(metadata, "albumArtURI");
    }
    return info;
}

Snapshot snapshot(std::string_view address) {
    Snapshot snap;
    const auto transport_info =
        soap(address, kAvTransport.path, kAvTransport.type, "GetTransportInfo", kArgsInstance);
    const auto position =
        soap(address, kAvTransport.path, kAvTransport.type, "GetPositionInfo", kArgsInstance);
    // Online means that at least one of the two transport queries answered; if neither did, the
    // default snapshot is returned and the volume, mute, media and UID queries are skipped.
    if (!transport_info && !position) return snap;

    snap.online = true;
    if (transport_info) snap.state = xml::first_text(*transport_info, "CurrentTransportState");
    Track track;
    if (position) track = track_from(*position);
    snap.durationMs = track.duration_ms;
    snap.positionMs = track.position_ms;
    snap.title = track.title;
    snap.artist = track.artist;
    snap.album = track.album;
    snap.artKey = track.art_key;

    // Volume is -1 when this query fails, even though the player counts as online.
    snap.volume = get_volume(address);
    snap.muted = get_mute(address);

    const MediaInfo media = media_info(address);
    // A station replaces the track title, puts the stream text in the artist, clears the album,
    // and replaces the art only when the station has its own.
    if (!media.station_title.empty()) {
        snap.title = media.station_title;
        snap.artist = track.stream_text;
        snap.album.clear();
        if (!media.station_art.empty()) snap.artKey = media.station_art;
    }
    snap.coordinatorUuid = media.coordinator_uuid;
    // After the first success the UID comes from the cache, so later polls make no extra
    // description request.
    snap.uuid = rincon_uid(address).value_or("");
    return snap;
}

}  // namespace tavori_sonos::device
