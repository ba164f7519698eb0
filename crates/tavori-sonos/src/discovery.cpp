// Finding the household's zones: seed, search, topology, room-name fallback.
#include "tavori_sonos/discovery.hpp"

#include <algorithm>
#include <set>

#include "discovery/internal.hpp"
#include "tavori_core/log.hpp"
#include "tavori_sonos/device.hpp"

namespace tavori_sonos::discovery {
namespace {

spdlog::logger& logger() {
    return tavori_core::log::get(detail::kLogTarget);
}

// A missing enumeration function yields an empty list, because a default-constructed expected
// holds a value; a failed one logs a warning and is also treated as an empty list. Either way
// ssdp::search_addresses decides which addresses to search from.
std::vector<std::string> local_ipv4_addresses(const Network& network) {
    auto listed = network.local_addresses ? network.local_addresses()
                                          : std::expected<std::vector<std::string>, std::string>{};
    if (!listed) {
        logger().warn("interface enumeration failed: {}", listed.error());
        return ssdp::search_addresses({});
    }
    return ssdp::search_addresses(*listed);
}

// The first topology among the answering players, in ascending address order.
std::optional<std::vector<Zone>> first_topology(const std::set<std::string>& hosts) {
    for (const std::string& host : hosts) {
        auto zones = zones_from(host);
        if (zones.empty()) continue;
        for (const Zone& zone : zones) logger().info("zone '{}' @ {}", zone.name, zone.ip);
        return zones;
    }
    return std::nullopt;
}

// One zone per room name among the answering players; the first address of a
// name wins.
std::vector<Zone> zones_from_room_names(const std::set<std::string>& hosts) {
    std::vector<Zone> zones;
    for (const std::string& host : hosts) {
        std::string name = device::room_name(host);
        if (name.empty()) continue;
        // A name already taken is dropped, so the host that comes earlier in text order keeps it.
        if (std::ranges::any_of(zones, [&](const Zone& z) { return z.name == name; })) continue;
        zones.push_back(Zone{std::move(name), host, {}, {}});
    }
    detail::sort_by_name(zones);
    return zones;
}

}  // namespace

std::vector<Zone> discover(std::optional<std::string_view> seed, std::uint32_t budget_ms,
                           const Network& network) {
    // A non-empty seed that gives a topology skips the SSDP search entirely; an empty seed, or one
    // that gives no zones, falls through to the search.
    if (seed && !seed->empty()) {
        if (auto zones = zones_from(*seed); !zones.empty()) return zones;
    }
    const auto hosts = detail::answering_hosts(local_ipv4_addresses(network), budget_ms, network);
    logger().info("SSDP: {} ZonePlayer address(es) answered", hosts.size());
    // Room names are used only when no answering host gives a topology; with no answering hosts at
    // all the result is empty.
    if (auto zones = first_topology(hosts)) return std::move(*zones);
    return zones_from_room_names(hosts);
}

}  // namespace tavori_sonos::discovery
