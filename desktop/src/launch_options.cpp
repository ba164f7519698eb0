/*
 * Parses the command line into LaunchOptions: "--automation" as a flag, and the "--test-..."
 * options, each as a prefix plus a value checked by range or shape. Arguments that match no option
 * are skipped; the first option whose value fails ends the parse with its error. Endpoints are an
 * IPv4 address and a port, with the address held in host byte order.
 */
#include "velantrix_tavori_lib/launch_options.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "tavori_core/text.hpp"

namespace velantrix_tavori_lib {
namespace {

constexpr std::string_view kAutomation = "--automation";
constexpr std::string_view kWatchdogElapsed = "--test-watchdog-elapsed-ms=";
constexpr std::string_view kStartupDatagramTo = "--test-startup-datagram-to=";
constexpr std::string_view kUdpDefaultPort = "--test-udp-default-port=";
constexpr std::string_view kUpdateHost = "--test-update-host=";

// Each option constant keeps its trailing "=", and dropping the last character gives, for example,
// "invalid value `abc` for --test-udp-default-port".
std::string bad_value(std::string_view option, std::string_view value) {
    return fmt::format("invalid value `{}` for {}", value, option.substr(0, option.size() - 1));
}

bool is_host_label_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

// A host name or IPv4 address with an optional ":port", as it goes into a web
// address: nothing that could change the address's path or user part.
bool is_host_and_port(std::string_view text) {
    // The first colon splits host from port, so a second colon lands in the digits and fails the
    // digit check, as in "a:1:2".
    const auto colon = text.find(':');
    const auto host = text.substr(0, colon);
    if (host.empty() || host.front() == '.' || host.front() == '-' || host.back() == '.' ||
        host.back() == '-')
        return false;
    for (const char c : host)
        if (!is_host_label_character(c)) return false;
    if (colon == std::string_view::npos) return true;
    const auto digits = text.substr(colon + 1);
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // Only digits reach here, so this is the range check: "host:0" and "host:70000" fail,
    // "host:8443" passes.
    const auto port = tavori_core::text::parse_unsigned(digits, 10, 65535);
    return port && *port != 0;
}

}  // namespace

std::expected<Endpoint, std::string> parse_endpoint(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::unexpected("expected IP:PORT");
    const std::string ip(text.substr(0, colon));
    in_addr address{};
    if (inet_pton(AF_INET, ip.c_str(), &address) != 1)
        return std::unexpected("expected an IPv4 address");
    const auto port = tavori_core::text::parse_unsigned(text.substr(colon + 1), 10, 65535);
    if (!port || *port == 0) return std::unexpected("expected a port from 1 to 65535");
    return Endpoint{ntohl(address.s_addr), static_cast<std::uint16_t>(*port)};
}

std::expected<LaunchOptions, std::string> parse_launch_options(std::span<char* const> args) {
    using tavori_core::text::strip_prefix;
    LaunchOptions options;
    // Index 0, the program's own path, is skipped; a repeated option keeps its last value.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == kAutomation) {
            options.automation = true;
        } else if (const auto elapsed = strip_prefix(arg, kWatchdogElapsed)) {
            // The elapsed time is capped at one hour, 3,600,000 ms.
            const auto ms = tavori_core::text::parse_unsigned(*elapsed, 10, 3'600'000);
            if (!ms) return std::unexpected(bad_value(kWatchdogElapsed, *elapsed));
            options.watchdog_elapsed = std::chrono::milliseconds(*ms);
        } else if (const auto datagram_to = strip_prefix(arg, kStartupDatagramTo)) {
            const auto target = parse_endpoint(*datagram_to);
            if (!target) return std::unexpected(bad_value(kStartupDatagramTo, *datagram_to));
            options.startup_datagram_target = *target;
        } else if (const auto udp_port = strip_prefix(arg, kUdpDefaultPort)) {
            // Unlike endpoint ports, 0 is accepted here.
            const auto port = tavori_core::text::parse_unsigned(*udp_port, 10, 65535);
            if (!port) return std::unexpected(bad_value(kUdpDefaultPort, *udp_port));
            options.udp_default_port = static_cast<std::uint16_t>(*port);
        } else if (const auto update_host = strip_prefix(arg, kUpdateHost)) {
            if (!is_host_and_port(*update_host))
                return std::unexpected(bad_value(kUpdateHost, *update_host));
            options.update_host = std::string(*update_host);
        }
    }
    return options;
}

}  // namespace velantrix_tavori_lib
