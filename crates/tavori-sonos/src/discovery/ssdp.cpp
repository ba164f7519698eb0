// Reading SSDP search answers and choosing what to search from.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "internal.hpp"
#include "tavori_core/text.hpp"

namespace tavori_sonos::discovery::ssdp {
namespace {

// Fixes the search message's length at compile time, so an edit that changes its byte count fails
// the build rather than sending a different datagram.
static_assert(kSearchMessage.size() == 126);

namespace text = tavori_core::text;

// The host named by one header line, when it is a LOCATION line with an
// http:// or https:// address.
std::optional<std::string> host_of_line(std::string_view line) {
    // A line with no colon cannot be a header, so it yields nothing.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // The header name is trimmed and compared ASCII case-insensitively, so "Location :" and
    // "LOCATION:" both match.
    if (!text::iequals_ascii(text::trim(line.substr(0, colon)), "location")) return std::nullopt;
    const std::string_view value = text::trim(line.substr(colon + 1));
    auto after_scheme = text::strip_prefix(value, "http://");
    if (!after_scheme) after_scheme = text::strip_prefix(value, "https://");
    if (!after_scheme) return std::nullopt;
    std::string host = detail::host_of(*after_scheme);
    if (host.empty()) return std::nullopt;
    return host;
}

std::string address_text(const sockaddr* address) {
    char buffer[INET6_ADDRSTRLEN] = {};
    // Any family other than AF_INET is read as IPv6, so callers pass only those two families.
    const void* raw =
        address->sa_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    if (!inet_ntop(address->sa_family, raw, buffer, sizeof buffer)) return {};
    return buffer;
}

}  // namespace

// Each line loses a trailing '\r' only when a '\n' ended it. The first LOCATION line whose address
// yields a host wins; one that yields none is passed over for the next.
std::optional<std::string> location_host(std::string_view datagram) {
    const std::string decoded = text::utf8_lossy(datagram);
    std::string_view rest = decoded;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (auto host = host_of_line(line)) return host;
    }
    return std::nullopt;
}

std::vector<std::string> search_addresses(const std::vector<std::string>& local_addresses) {
    std::vector<std::string> kept;
    for (const std::string& address : local_addresses) {
        in_addr parsed{};
        if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) continue;  // IPv6 or not an address
        if ((ntohl(parsed.s_addr) >> 24) == 127) continue;
        kept.push_back(address);
    }
    if (kept.empty()) kept.emplace_back("0.0.0.0");
    return kept;
}

std::uint32_t listen_ms(std::uint32_t budget_ms, std::size_t address_count) {
    // A count of zero is treated as one. For example, 3000 ms over 4 addresses gives 750, which is
    // then raised to kMinListenMs if it is smaller.
    const std::uint64_t share = budget_ms / std::max<std::size_t>(address_count, 1);
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(share, kMinListenMs));
}

std::expected<std::vector<std::string>, std::string> local_addresses() {
    ifaddrs* list = nullptr;
    // On failure, the errno text is returned as the error.
    if (getifaddrs(&list) != 0) return std::unexpected(std::system_category().message(errno));
    std::vector<std::string> addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        const sockaddr* address = entry->ifa_addr;
        // Entries without an address, or with a family other than IPv4 or IPv6, are skipped.
        // Loopback addresses are kept here; search_addresses drops them.
        if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) {
            continue;
        }
        if (std::string text = address_text(address); !text.empty()) {
            addresses.push_back(std::move(text));
        }
    }
    freeifaddrs(list);
    return addresses;
}

}  // namespace tavori_sonos::discovery::ssdp
