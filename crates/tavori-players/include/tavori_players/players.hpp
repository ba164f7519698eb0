#pragma once
// The configured players (one per card, at most 99): one polling thread for
// each player with an address, status through a shared callback, a refresh
// snapshot 350 ms after a successful command, the zones of the last
// discovery, and library requests routed to the household index. Operations
// that talk to a player block the calling thread; none reports an error text.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavori_core/json.hpp"
#include "tavori_sonos/device.hpp"
#include "tavori_sonos/didl.hpp"
#include "tavori_sonos/discovery.hpp"

namespace tavori_players {

using tavori_sonos::discovery::Zone;

// One configured player as the page sends it.
struct PlayerCfg {
    std::string id;    // the card's id: the registry's key
    std::string name;  // for diagnostics only
    std::string ip;    // empty: no zone assigned, no polling

    bool operator==(const PlayerCfg&) const = default;

    // An object {"id", "name", "ip"} of strings, or an array of exactly three.
    static std::expected<PlayerCfg, std::string> from_json(const tavori_core::json::Json& value);
    // A JSON array of players.
    static std::expected<std::vector<PlayerCfg>, std::string> list_from_json(
        const tavori_core::json::Json& value);
};

// One player status for the page: the payload of "sonos://status".
struct StatusEvent {
    std::string id;
    std::string ip;
    tavori_sonos::device::Snapshot snapshot;

    // "id", "ip", then the snapshot's entries at the same level.
    tavori_core::json::OrderedJson to_json() const;
};

// What the status callback receives: exactly one status.
struct Event {
    StatusEvent status;
};

// The shared, thread-safe status callback.
using Sink = std::shared_ptr<const std::function<void(Event)>>;

struct DiscoverResult {
    std::vector<Zone> zones;
    tavori_core::json::OrderedJson to_json() const;  // {"zones": [...]}
};

struct BrowseResult {
    bool ok = false;  // the request reached a library index
    std::vector<tavori_sonos::didl::Item> items;
    tavori_core::json::OrderedJson to_json() const;  // {"ok", "items"}
};

// Replaces the configured list (the first 99 entries; the first entry of an id wins).
void set_players(const Sink& sink, std::vector<PlayerCfg> players);
// The configured address; none for an unknown id or an empty address.
std::optional<std::string> ip_of(std::string_view id);

bool set_volume(const Sink& sink, std::string_view id, std::int32_t volume);
bool set_mute(const Sink& sink, std::string_view id, bool mute);
bool seek(const Sink& sink, std::string_view id, std::uint64_t position_ms);
// The player's transport actions, and the reader of their words.
using tavori_sonos::device::TransportAction;
using tavori_sonos::device::transport_action;
bool transport(const Sink& sink, std::string_view id, TransportAction action);
bool play_item(const Sink& sink, std::string_view id, std::string_view uri,
               std::string_view metadata, std::uint32_t track, bool automation, bool randomize);
bool leave_group(const Sink& sink, std::string_view id);

// Makes the zone `uuid` join the group of the zone `target_uuid`.
bool group_join(std::string_view uuid, std::string_view target_uuid);
// The first known zone with exactly this uuid; none for an empty uuid.
std::optional<Zone> zone_by_uuid(std::string_view uuid);
// A discovery (seeded by a configured player unless `deep`); replaces the known zones.
DiscoverResult discover(bool deep);
// Asks one address for its topology and merges what it reports into the known zones.
DiscoverResult add_zone(std::string_view ip);
// What a browse lists: favourites, saved playlists, one playlist's tracks (arg:
// its id) or the results of a search (arg: the text).
enum class BrowseKind { Favorites, Playlists, Playlist, Search };
// "favorites", "playlists", "playlist" or "search", exactly; none for any other word.
std::optional<BrowseKind> browse_kind(std::string_view word);
BrowseResult browse(std::string_view id, BrowseKind kind, std::string_view arg, bool refresh);
// The cover art as a data URI; empty when it cannot be had.
std::string artwork(std::string_view id, std::string_view art_key);

// Schedules one extra snapshot of `id` at `ip` 350 ms from now, unless one is
// pending for `id` at `ip`. It is skipped when by then the card is gone or has
// another address; a refresh for a new address replaces the pending one.
void nudge(const Sink& sink, std::string_view id, std::string_view ip);

}  // namespace tavori_players
