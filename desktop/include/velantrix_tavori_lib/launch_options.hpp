#pragma once
// The program's command-line options. None is shown to users:
//   --automation                      lets WebKitWebDriver drive the window (the
//                                     driver passes it when it starts the program)
//   --test-watchdog-elapsed-ms=N      test seam: the start-up watchdog counts N ms of
//                                     its 45 s as already passed
//   --test-multicast-nudge-to=IP:PORT test seam: the start-up datagram goes to this
//                                     IPv4 address instead of the SSDP group, so
//                                     tests keep it on loopback
// Other arguments are left to the shell.
#include <chrono>
#include <cstdint>
#include <expected>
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
    Endpoint nudge_target = kSsdpGroup;
};

// An error text names the option whose value could not be read.
std::expected<LaunchOptions, std::string> parse_launch_options(std::span<char* const> args);

std::expected<Endpoint, std::string> parse_endpoint(std::string_view text);

}  // namespace velantrix_tavori_lib
