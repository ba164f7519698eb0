/*
 * Switches on kernel keep-alive probes for one accepted socket; with the constants used here, a
 * silent peer is dropped after 30 + 3 × 10 = 60 seconds.
 */
#include "ws_api/keep_alive.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tavori_core::ws_api {
namespace {

// The setsockopt result is discarded, so a refused option leaves that setting at the system
// default.
void set_int(int fd, int level, int option, int value) {
    (void)::setsockopt(fd, level, option, &value, sizeof value);
}

}  // namespace

// No TCP_USER_TIMEOUT: it would override the probe count.
void enable_keep_alive(boost::asio::ip::tcp::socket& socket) {
    const int fd = socket.native_handle();
    set_int(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    set_int(fd, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(kKeepAliveIdle.count()));
    set_int(fd, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(kKeepAliveInterval.count()));
    set_int(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
}

}  // namespace tavori_core::ws_api
