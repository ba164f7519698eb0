#pragma once
// Pieces shared by the topology reader, the SSDP search and the discovery flow.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tavori_sonos/discovery.hpp"

namespace tavori_sonos::discovery::detail {

inline constexpr std::string_view kLogTarget = "tavori_sonos::discovery";

// The host of a location given without its scheme: up to the first "/", then
// without what follows the last ":" (the port); empty unless it is a dotted-quad
// IPv4 address.
std::string host_of(std::string_view after_scheme);

// Stable sort on the full Unicode lower-case form of the names, compared byte by
// byte, so names that differ only in case keep their order.
void sort_by_name(std::vector<Zone>& zones);

// Sends the search from each address in turn and listens to each for its share
// of the budget; the hosts that answered, ascending by text.
std::set<std::string> answering_hosts(const std::vector<std::string>& addresses,
                                      std::uint32_t budget_ms, const Network& network);

}  // namespace tavori_sonos::discovery::detail
