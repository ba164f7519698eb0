#pragma once
// The program's command-line options. None is shown to users:
//   --automation                      lets WebKitWebDriver drive the window (the
//                                     driver passes it when it starts the program)
//   --test-watchdog-elapsed-ms=N      test seam: the start-up watchdog counts N ms of
//                                     its 45 s as already passed
//   --test-startup-datagram-to=IP:PORT
//                                     test seam: the start-up datagram goes to this
//                                     IPv4 address instead of the SSDP group, so
//                                     tests keep it on loopback
//   --test-udp-default-port=PORT      test seam: where the UDP settings name the
//                                     default port 9257, the server binds PORT
//                                     instead (0: one the system picks), so tests
//                                     never take the real one
//   --test-update-host=HOST[:PORT]    test seam: the update check asks this host
//                                     instead of the configured update server
// Other arguments are left to the shell.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace velantrix_tavori_lib {

struct Endpoint {
    std::uint32_t address = 0;  // IPv4, host byte order
    std::uint16_t port = 0;
};

// 239.255.255.250:1900, the SSDP multicast group.
inline constexpr Endpoint kSsdpGroup{0xEFFFFFFAu, 1900};

struct LaunchOptions {
    bool automation = false;
    std::chrono::milliseconds watchdog_elapsed{0};
    Endpoint startup_datagram_target = kSsdpGroup;
    std::optional<std::uint16_t> udp_default_port;  // none: the settings' port
    std::optional<std::string> update_host;  // none: the configured one
};

// An error text names the option whose value could not be read.
std::expected<LaunchOptions, std::string> parse_launch_options(std::span<char* const> args);

std::expected<Endpoint, std::string> parse_endpoint(std::string_view text);

}  // namespace velantrix_tavori_lib
