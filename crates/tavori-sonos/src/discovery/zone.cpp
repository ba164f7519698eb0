// The zone record's JSON form and the pieces of address and name handling it shares.
#include <arpa/inet.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "internal.hpp"
#include "tavori_sonos/xml.hpp"

namespace tavori_sonos::discovery {

void to_json(nlohmann::ordered_json& json, const Zone& zone) {
    json = nlohmann::ordered_json{{"name", zone.name},
                                  {"ip", zone.ip},
                                  {"uuid", zone.uuid},
                                  {"coordinator", zone.coordinator}};
}

namespace detail {

std::string host_of(std::string_view after_scheme) {
    std::string_view host = after_scheme.substr(0, after_scheme.find('/'));
    if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    // Players name themselves by IPv4 address. Anything else (a DNS name, "10.0.0.5#",
    // an IPv6 literal) would let a device on the network point our topology requests
    // and polls at an arbitrary host, so it counts as no host at all.
    std::string text(host);
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return {};
    return text;
}

void sort_by_name(std::vector<Zone>& zones) {
    std::vector<std::pair<std::string, Zone>> keyed;
    keyed.reserve(zones.size());
    for (Zone& zone : zones) keyed.emplace_back(xml::to_lower(zone.name), std::move(zone));
    // std::string compares its characters as unsigned bytes.
    std::ranges::stable_sort(keyed, {}, &std::pair<std::string, Zone>::first);
    zones.clear();
    for (auto& [key, zone] : keyed) zones.push_back(std::move(zone));
}

}  // namespace detail
}  // namespace tavori_sonos::discovery
