#pragma once
// Pieces the UDP server's files share, and the address seam its tests use.
#include <netinet/in.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tavori_core/log.hpp"
#include "tavori_core/udp.hpp"

namespace tavori_core::udp::detail {

using namespace std::chrono_literals;

// At most this much of a datagram is read; the rest is lost.
inline constexpr std::size_t kReceiveBuffer = 256;
// The pause between signalling a stop and binding the new socket, taken only by
// a bind that stopped a running server.
inline constexpr std::chrono::milliseconds kRebindPause = 150ms;
// How long a rebind waits for the thread last told to stop to close its socket
// (it may still be inside a callback); then it binds regardless.
inline constexpr std::chrono::milliseconds kCloseWait = 500ms;

// The rebind's pause, replaceable by tests that watch when a bind pauses;
// nullptr restores the sleep.
using Pause = void (*)(std::chrono::milliseconds);
void set_pause_for_tests(Pause pause);

inline spdlog::logger& logger() {
    return log::get("tavori_core::udp");
}

// Shared by one stop handle and one receive thread.
struct StopChannel {
    // The receive thread's event loop; stopping it ends the thread at once.
    boost::asio::io_context io{1};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the thread once it closed its socket and released its end.
    bool closed = false;

    void request_stop();
    void mark_closed();
    // True when the socket was closed within `limit`.
    bool wait_closed(std::chrono::milliseconds limit);
};

// `bind` and `apply_settings` on a chosen local IPv4 address (network byte
// order): all addresses in the program, loopback in tests.
std::expected<void, std::string> bind_on(in_addr_t address, State& state,
                                         const Settings& settings, CommandCallback callback);
std::expected<void, std::string> apply_settings_on(in_addr_t address, State& state,
                                                   const Settings& settings,
                                                   CommandCallback callback);

}  // namespace tavori_core::udp::detail
