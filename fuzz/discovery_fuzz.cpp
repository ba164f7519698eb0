// Feeds arbitrary bytes to parse_zone_members and to the SSDP answer reader.
// Beyond not crashing: every zone names a room and an address, the list is in
// lower-cased name order with no two neighbours on one address, each zone
// writes as JSON, and an answer's host is never empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "tavori_sonos/discovery.hpp"
#include "tavori_sonos/xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace discovery = tavori_sonos::discovery;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto zones = discovery::parse_zone_members(text);
    for (std::size_t i = 0; i < zones.size(); ++i) {
        if (zones[i].name.empty() || zones[i].ip.empty()) std::abort();
        if (i > 0) {
            if (zones[i].ip == zones[i - 1].ip) std::abort();
            if (tavori_sonos::xml::to_lower(zones[i].name) <
                tavori_sonos::xml::to_lower(zones[i - 1].name)) {
                std::abort();
            }
        }
        const nlohmann::ordered_json json = zones[i];
        (void)json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    if (const auto host = discovery::ssdp::location_host(text); host && host->empty()) {
        std::abort();
    }
    return 0;
}
