#pragma once
// Ports on 127.0.0.1 for tests: a port that nobody holds at this moment, for
// servers that must be given a port rather than binding port 0 themselves, and a
// TCP port that refuses every connection.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace tavori_testing {

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM, with flags) bound to a loopback port
// the system picks, and that port; fd -1 and port 0 when none could be had.
struct LoopbackSocket {
    int fd = -1;
    std::uint16_t port = 0;
};

inline LoopbackSocket bind_loopback(int type) {
    LoopbackSocket bound{::socket(AF_INET, type, 0), 0};
    if (bound.fd < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(bound.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(bound.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(bound.fd);
        return {};
    }
    bound.port = ntohs(address.sin_port);
    return bound;
}

inline LoopbackSocket bind_loopback_tcp() {
    return bind_loopback(SOCK_STREAM | SOCK_CLOEXEC);
}

// A port of socket `type` that the system just gave out and took back; 0 when no
// port could be had.
inline std::uint16_t free_loopback_port(int type) {
    const auto bound = bind_loopback(type);
    if (bound.fd >= 0) ::close(bound.fd);
    return bound.port;
}

inline std::uint16_t free_tcp_port() {
    return free_loopback_port(SOCK_STREAM | SOCK_CLOEXEC);
}

// A port whose socket stays bound without listening until the process ends:
// every connection to it is refused, and no server can take it meanwhile.
inline std::uint16_t closed_tcp_port() {
    return bind_loopback_tcp().port;
}

}  // namespace tavori_testing
