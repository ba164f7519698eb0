#pragma once
// TCP keep-alive on accepted connections: probes carry no data and the peer's
// kernel answers them, so the WebSocket protocol is unchanged, but a peer
// whose network vanished (power lost, cable pulled) is closed after about
// kKeepAliveIdle + kKeepAliveProbes * kKeepAliveInterval instead of holding
// one of the few client seats until the kernel gives up on its own.
#include <boost/asio/ip/tcp.hpp>
#include <chrono>

namespace tavori_core::ws_api {

inline constexpr std::chrono::seconds kKeepAliveIdle{30};
inline constexpr std::chrono::seconds kKeepAliveInterval{10};
inline constexpr int kKeepAliveProbes = 3;

// Turns the probes on; a failure leaves the connection as it was.
void enable_keep_alive(boost::asio::ip::tcp::socket& socket);

}  // namespace tavori_core::ws_api
