// The zones of the last discovery, and group joins between them.
#include <algorithm>

#include "internal.hpp"
#include "tavori_core/mutex_protected.hpp"
#include "tavori_core/text.hpp"

namespace tavori_players {
namespace {

namespace discovery = tavori_sonos::discovery;

// Time budget in milliseconds given to each discovery call.
constexpr std::uint32_t kSearchBudgetMs = 3000;

using KnownZones = tavori_core::MutexProtected<std::vector<Zone>>;

// The list is heap-allocated and never deleted, so it is never destroyed while other threads may
// still read it.
KnownZones& known() {
    static auto* k = new KnownZones();
    return *k;
}

// Where a reported zone goes in the known list: the zone with its uuid; a zone
// without uuid only over a uuid-less zone at the same address.
std::vector<Zone>::iterator match_of(std::vector<Zone>& zones, const Zone& reported) {
    return std::ranges::find_if(zones, [&](const Zone& z) {
        // A uuid-less zone only overwrites a uuid-less zone at the same address. Two uuid-less
        // zones at different addresses are therefore both kept.
        if (reported.uuid.empty()) return z.uuid.empty() && z.ip == reported.ip;
        return z.uuid == reported.uuid;
    });
}

}  // namespace

std::optional<Zone> zone_by_uuid(std::string_view uuid) {
    // An empty uuid returns at once, so zones without a uuid can never be found here.
    if (uuid.empty()) return std::nullopt;
    return known().with_locked([&](const std::vector<Zone>& zones) -> std::optional<Zone> {
        const auto it = std::ranges::find_if(zones, [&](const Zone& z) { return z.uuid == uuid; });
        if (it == zones.end()) return std::nullopt;
        return *it;
    });
}

bool group_join(std::string_view uuid, std::string_view target_uuid) {
    const auto member = zone_by_uuid(uuid);
    const auto target = zone_by_uuid(target_uuid);
    if (!member || !target) {
        detail::logger().warn("group join names a zone discovery has not reported");
        return false;
    }
    // No join is sent when the target has no coordinator, or when the member already coordinates
    // the target's group. Both cases count as success.
    if (target->coordinator.empty() || target->coordinator == member->uuid) return true;
    // The member joins the target's coordinator rather than the target itself, for example
    // x-rincon:RINCON_Z1400.
    return tavori_sonos::device::join_group(member->ip, target->coordinator);
}

DiscoverResult discover(bool deep) {
    std::optional<std::string> seed;
    // A deep discovery skips the seed. Otherwise any configured player's address seeds the search,
    // and with none configured it falls back to the full sweep.
    if (!deep) seed = detail::any_configured_ip();
    if (!seed) detail::logger().info("sonos: full SSDP sweep (no seed)");
    std::vector<Zone> zones = seed ? discovery::discover(std::string_view(*seed), kSearchBudgetMs)
                                   : discovery::discover(std::nullopt, kSearchBudgetMs);
    // The whole known list is replaced, even by an empty result, whereas add_zone merges into it.
    known().with_locked([&](std::vector<Zone>& known_zones) { known_zones = zones; });
    return {std::move(zones)};
}

DiscoverResult add_zone(std::string_view ip) {
    const std::vector<Zone> reported = discovery::zones_from(tavori_core::text::trim(ip));
    // When no zone answers, the known zones are left untouched and an empty result is returned.
    if (reported.empty()) {
        detail::logger().info("sonos: no zone answered at {}", ip);
        return {};
    }
    detail::logger().info("sonos: {} zone(s) reported by {}", reported.size(), ip);
    return known().with_locked([&](std::vector<Zone>& zones) -> DiscoverResult {
        for (const Zone& zone : reported) {
            if (auto it = match_of(zones, zone); it != zones.end())
                *it = zone;
            else
                zones.push_back(zone);
        }
        // The default comparison orders names by byte, so "Zulu" precedes "alpha". Zones with
        // equal names keep their list order.
        std::ranges::stable_sort(zones, {}, &Zone::name);
        return {zones};
    });
}

}  // namespace tavori_players
