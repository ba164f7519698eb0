#pragma once
// Finding the household's zones: one player's zone-group topology when a player
// can be found (a seed address, or the addresses that answer an SSDP search from
// each local IPv4 address), else the room names of the players that answered.
// Nothing here fails towards the caller: a failed step gives fewer zones.
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavori_sonos::discovery {

// One discovered zone.
struct Zone {
    std::string name;         // the room name
    std::string ip;           // the player's address
    std::string uuid;         // the player's UUID; empty when unknown
    std::string coordinator;  // the UUID of its group's coordinator; empty when unknown

    bool operator==(const Zone&) const = default;
};

// The page's form: "name", "ip", "uuid", "coordinator", in that order.
void to_json(nlohmann::ordered_json& json, const Zone& zone);

// Asks one player for its zone-group topology; empty for an empty address or
// any failure.
std::vector<Zone> zones_from(std::string_view ip);

// The visible members of a ZoneGroupState document that name a room and an
// http:// location, sorted by lower-cased name (stable), neighbours with the
// same address dropped; empty when the text does not parse.
std::vector<Zone> parse_zone_members(std::string_view xml);

namespace ssdp {

inline constexpr std::string_view kGroup = "239.255.255.250";
inline constexpr std::uint16_t kPort = 1900;

// The search for Sonos zone players.
inline constexpr std::string_view kSearchMessage =
    "M-SEARCH * HTTP/1.1\r\n"
    "HOST: 239.255.255.250:1900\r\n"
    "MAN: \"ssdp:discover\"\r\n"
    "MX: 1\r\n"
    "ST: urn:schemas-upnp-org:device:ZonePlayer:1\r\n"
    "\r\n";

// Each local address is listened to for its share of the budget, never less.
inline constexpr std::uint32_t kMinListenMs = 800;
inline constexpr std::uint32_t kReceiveTimeoutMs = 250;

// At most this many distinct answering hosts are kept per search (above the 99
// players we support); a device answering with endless new hosts is ignored past it.
inline constexpr std::size_t kMaxAnsweringHosts = 128;

// The host of the first LOCATION header line of a search answer that names an
// http:// or https:// address with a dotted-quad IPv4 host.
std::optional<std::string> location_host(std::string_view datagram);

// The addresses to search from: the IPv4 ones outside 127.0.0.0/8, in the
// order given, or the single address 0.0.0.0 when none is left.
std::vector<std::string> search_addresses(const std::vector<std::string>& local_addresses);

// The listening time of each of `address_count` addresses.
std::uint32_t listen_ms(std::uint32_t budget_ms, std::size_t address_count);

// The machine's interface addresses (IPv4 and IPv6) as text, or the system's
// error text.
std::expected<std::vector<std::string>, std::string> local_addresses();

}  // namespace ssdp

// What a search needs from the host; the defaults are the machine's interfaces
// and the SSDP multicast group.
struct Network {
    std::function<std::expected<std::vector<std::string>, std::string>()> local_addresses =
        ssdp::local_addresses;
    std::string target_host{ssdp::kGroup};
    std::uint16_t target_port = ssdp::kPort;
};

// The zones of the household: the seed's topology when it has one; otherwise
// the first topology among the players that answer the search (in ascending
// address text order), or failing that their room names. Blocks for about the
// budget (at least 800 ms per local address) plus the players' answers.
std::vector<Zone> discover(std::optional<std::string_view> seed, std::uint32_t budget_ms,
                           const Network& network = {});

}  // namespace tavori_sonos::discovery
