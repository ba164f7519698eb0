// The zone-group topology of a household as one player reports it.
#include <algorithm>

#include "internal.hpp"
#include "tavori_core/text.hpp"
#include "tavori_sonos/device.hpp"
#include "tavori_sonos/xml.hpp"

namespace tavori_sonos::discovery {
namespace {

constexpr std::string_view kHttp = "http://";

// A member that names a room and a reachable location, or nothing for the
// hidden parts of bonded sets (satellites, subwoofers, bridges) and for the rest.
std::optional<Zone> zone_of(const xml::Element& member, std::string_view group_coordinator) {
    if (member.attribute("Invisible") == "1") return std::nullopt;
    const std::string_view name = member.attribute("ZoneName").value_or("");
    if (name.empty()) return std::nullopt;
    const std::string_view location = member.attribute("Location").value_or("");
    const auto after_scheme = tavori_core::text::strip_prefix(location, kHttp);
    if (!after_scheme) return std::nullopt;
    std::string host = detail::host_of(*after_scheme);
    if (host.empty()) return std::nullopt;
    const std::string_view uuid = member.attribute("UUID").value_or("");
    return Zone{std::string(name), std::move(host), std::string(uuid),
                std::string(group_coordinator.empty() ? uuid : group_coordinator)};
}

}  // namespace

std::vector<Zone> parse_zone_members(std::string_view xml) {
    const auto document = xml::Document::parse(xml);
    if (!document) return {};
    std::vector<Zone> zones;
    // Elements come in document order, so a group's members are the elements
    // that follow it and start inside its source. A member of nested groups
    // (players never send them) is taken once, with the outermost group, which
    // keeps the walk linear.
    std::optional<xml::Element> group;
    std::string_view coordinator;
    for (const xml::Element element : document->elements()) {
        if (group && element.source_begin() >= group->source_end()) group.reset();
        if (!group && element.name() == "ZoneGroup") {
            group = element;
            coordinator = element.attribute("Coordinator").value_or("");
        } else if (group && element.name() == "ZoneGroupMember") {
            if (auto zone = zone_of(element, coordinator)) zones.push_back(std::move(*zone));
        }
    }
    detail::sort_by_name(zones);
    const auto [first, last] = std::ranges::unique(zones, {}, &Zone::ip);
    zones.erase(first, last);
    return zones;
}

std::vector<Zone> zones_from(std::string_view ip) {
    if (ip.empty()) return {};
    const auto answer = device::soap(ip, device::kZoneGroupTopology.path,
                                     device::kZoneGroupTopology.type, "GetZoneGroupState", "");
    if (!answer) return {};
    // The value arrives escaped, so its text is itself a document.
    return parse_zone_members(xml::first_text(*answer, "ZoneGroupState"));
}

}  // namespace tavori_sonos::discovery
