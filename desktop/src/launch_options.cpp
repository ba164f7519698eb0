#include "velantrix_tavori_lib/launch_options.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <string_view>

#include "tavori_core/text.hpp"

namespace velantrix_tavori_lib {
namespace {

constexpr std::string_view kAutomation = "--automation";
constexpr std::string_view kWatchdogElapsed = "--test-watchdog-elapsed-ms=";
constexpr std::string_view kNudgeTo = "--test-multicast-nudge-to=";
constexpr std::string_view kUdpDefaultPort = "--test-udp-default-port=";

std::string bad_value(std::string_view option, std::string_view value) {
    return fmt::format("invalid value `{}` for {}", value, option.substr(0, option.size() - 1));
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
    LaunchOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == kAutomation) {
            options.automation = true;
        } else if (arg.starts_with(kWatchdogElapsed)) {
            const auto value = arg.substr(kWatchdogElapsed.size());
            const auto ms = tavori_core::text::parse_unsigned(value, 10, 3'600'000);
            if (!ms) return std::unexpected(bad_value(kWatchdogElapsed, value));
            options.watchdog_elapsed = std::chrono::milliseconds(*ms);
        } else if (arg.starts_with(kNudgeTo)) {
            const auto value = arg.substr(kNudgeTo.size());
            const auto target = parse_endpoint(value);
            if (!target) return std::unexpected(bad_value(kNudgeTo, value));
            options.nudge_target = *target;
        } else if (arg.starts_with(kUdpDefaultPort)) {
            const auto value = arg.substr(kUdpDefaultPort.size());
            const auto port = tavori_core::text::parse_unsigned(value, 10, 65535);
            if (!port) return std::unexpected(bad_value(kUdpDefaultPort, value));
            options.udp_default_port = static_cast<std::uint16_t>(*port);
        }
    }
    return options;
}

}  // namespace velantrix_tavori_lib
