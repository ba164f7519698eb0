#include "build.hpp"

#include <fmt/format.h>

#include <cstddef>

#include "tavori_core/http.hpp"
#include "tavori_core/log.hpp"
#include "tavori_sonos/device.hpp"
#include "tavori_sonos/xml.hpp"

namespace tavori_sonos::library::detail {
namespace {

constexpr std::string_view kFavourites = "FV:2";
constexpr std::string_view kSavedPlaylists = "SQ:";

spdlog::logger& logger() {
    return tavori_core::log::get("tavori_sonos::library");
}

// Whether the player answers at all, read from a fresh fetch of its device
// description that names a UID. The UID cache cannot tell: its entries never
// expire, so a player polled once and unreachable now would still look alive
// and an empty index would replace a good one.
bool answers(std::string_view ip) {
    const auto description =
        tavori_core::http::get_text(fmt::format("http://{}:1400/xml/device_description.xml", ip));
    if (!description) return false;
    const std::string udn = xml::first_text(*description, "UDN");
    return !udn.empty() && udn != "uuid:";
}

std::vector<didl::Item> playlist_contents(std::string_view ip, std::string_view id) {
    if (id.empty()) return {};
    return device::browse(ip, id, 0);
}

std::size_t track_count(const Index& index) {
    std::size_t total = 0;
    for (const auto& [id, tracks] : index.tracks) total += tracks.size();
    return total;
}

std::vector<SearchEntry> search_order(const Index& index) {
    std::vector<SearchEntry> order;
    order.reserve(index.favorites.size() + index.playlists.size() + track_count(index));
    for (const didl::Item& favourite : index.favorites)
        order.push_back({&favourite, xml::to_lower(favourite.title), {}});
    for (const didl::Item& playlist : index.playlists) {
        order.push_back({&playlist, xml::to_lower(playlist.title), {}});
        const auto tracks = index.tracks.find(playlist.id);
        if (tracks == index.tracks.end()) continue;
        for (const didl::Item& track : tracks->second)
            order.push_back({&track, xml::to_lower(track.title), xml::to_lower(track.artist)});
    }
    return order;
}

}  // namespace

std::optional<SharedIndex> build(std::string_view ip) {
    auto index = std::make_shared<Index>();
    index->favorites = device::browse(ip, kFavourites, 0);
    index->playlists = device::browse(ip, kSavedPlaylists, 0);
    if (index->favorites.empty() && index->playlists.empty() && !answers(ip)) {
        logger().warn("sonos: cannot build the My Sonos index \u2014 {} did not answer", ip);
        return std::nullopt;
    }
    // A later playlist with the same id replaces the earlier one's tracks.
    for (const didl::Item& playlist : index->playlists)
        index->tracks.insert_or_assign(playlist.id, playlist_contents(ip, playlist.id));
    index->ip = std::string(ip);
    index->built = now();
    index->search_order = search_order(*index);
    logger().info(
        "sonos: My Sonos index built via {} \u2014 {} favourite(s), {} playlist(s), {} track(s)",
        ip, index->favorites.size(), index->playlists.size(), track_count(*index));
    return index;
}

}  // namespace tavori_sonos::library::detail
