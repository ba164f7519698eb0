// Commands on one configured player, and library requests through it.
#include <limits>

#include "internal.hpp"
#include "tavori_core/text.hpp"
#include "tavori_sonos/library.hpp"

namespace tavori_players {
namespace {

namespace device = tavori_sonos::device;
namespace library = tavori_sonos::library;

// Upper bound on the items one search asks the library for. It is passed as the limit argument of
// library::search.
constexpr std::int32_t kSearchLimit = 50;

// Runs a device operation on the player's address; a success schedules a refresh.
template <typename Op>
bool on_player(const Sink& sink, std::string_view id, Op&& op) {
    const auto ip = ip_of(id);
    // ip_of yields nullopt for an unknown id and for a card whose address is empty. In both cases
    // no device call is made, no refresh is scheduled, and the command answers false.
    if (!ip) return false;
    const bool ok = op(*ip);
    // Only a success nudges. nudge skips the refresh when one for the same card and address is
    // already pending, so two commands 100 ms apart give one refresh.
    if (ok) nudge(sink, id, *ip);
    return ok;
}

// A failed library request (nullopt) gives the default result with ok false and no items. A
// present list, even an empty one, gives ok true.
BrowseResult from(std::optional<std::vector<tavori_sonos::didl::Item>> items) {
    if (!items) return {};
    return {true, std::move(*items)};
}

}  // namespace

bool set_volume(const Sink& sink, std::string_view id, std::int32_t volume) {
    return on_player(sink, id,
                     [&](const std::string& ip) { return device::set_volume(ip, volume); });
}

bool set_mute(const Sink& sink, std::string_view id, bool mute) {
    return on_player(sink, id, [&](const std::string& ip) { return device::set_mute(ip, mute); });
}

// Example: a position_ms of UINT64_MAX is clamped to INT64_MAX ms and reaches the device as
// REL_TIME 2562047788015:12:55.
bool seek(const Sink& sink, std::string_view id, std::uint64_t position_ms) {
    // The device takes a signed position: clamp instead of wrapping to a negative one.
    const auto position = static_cast<std::int64_t>(
        std::min<std::uint64_t>(position_ms, std::numeric_limits<std::int64_t>::max()));
    return on_player(sink, id, [&](const std::string& ip) { return device::seek(ip, position); });
}

bool transport(const Sink& sink, std::string_view id, TransportAction action) {
    return on_player(sink, id,
                     [&](const std::string& ip) { return device::transport(ip, action); });
}

bool play_item(const Sink& sink, std::string_view id, std::string_view uri,
               std::string_view metadata, std::uint32_t track, bool automation, bool randomize) {
    return on_player(sink, id, [&](const std::string& ip) {
        return device::play_item(ip, uri, metadata, track, automation, randomize);
    });
}

bool leave_group(const Sink& sink, std::string_view id) {
    return on_player(sink, id, [&](const std::string& ip) { return device::leave_group(ip); });
}

// Matching is exact and case-sensitive. "Favorites", "queue" and an empty word all give nullopt.
std::optional<BrowseKind> browse_kind(std::string_view word) {
    static constexpr std::pair<std::string_view, BrowseKind> kKinds[] = {
        {"favorites", BrowseKind::Favorites},
        {"playlists", BrowseKind::Playlists},
        {"playlist", BrowseKind::Playlist},
        {"search", BrowseKind::Search},
    };
    for (const auto& [name, kind] : kKinds)
        if (name == word) return kind;
    return std::nullopt;
}

// Unlike the commands, browsing takes no sink and schedules no refresh. An unknown or unaddressed
// card returns the not-ok default before the library is asked.
BrowseResult browse(std::string_view id, BrowseKind kind, std::string_view arg, bool refresh) {
    const auto ip = ip_of(id);
    if (!ip) return {};
    switch (kind) {
        case BrowseKind::Favorites:
            return from(library::favorites(*ip, refresh));
        case BrowseKind::Playlists:
            return from(library::playlists(*ip, refresh));
        case BrowseKind::Playlist:
            // arg is the playlist's identifier and is passed unchanged, for example "SQ:99".
            return from(library::playlist_tracks(*ip, arg, refresh));
        case BrowseKind::Search: {
            // The text is trimmed first, so a blank argument such as "   " returns not-ok without
            // sending a request.
            const std::string_view text = tavori_core::text::trim(arg);
            if (text.empty()) return {};
            return from(library::search(*ip, text, kSearchLimit, refresh));
        }
    }
    // Reached only for a value outside the four enumerators, which also gives the not-ok default.
    return {};
}

// The result is empty both when the card has no address and when the device yields no data URI, so
// a caller cannot tell the two apart.
std::string artwork(std::string_view id, std::string_view art_key) {
    const auto ip = ip_of(id);
    if (!ip) return {};
    return device::artwork_data_uri(*ip, art_key).value_or("");
}

}  // namespace tavori_players
