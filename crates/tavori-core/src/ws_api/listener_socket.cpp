/*
 * Creates listening sockets by hand: listen_on runs socket, options, bind, listen and the
 * non-blocking switch in that order, stopping at the first failure with the system's message. The
 * ListenerSocket owning the descriptor closes it on every early return, and a move hands the
 * descriptor over, leaving -1 behind.
 */
#include "ws_api/listener_socket.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace tavori_core::ws_api {
namespace {

constexpr int kBacklog = 128;

// Must run right after the failing call: the returned value is built before the local socket's
// destructor closes the descriptor, so errno still holds the failure.
std::unexpected<std::string> system_failure() {
    return std::unexpected(std::system_category().message(errno));
}

bool set_flag(int fd, int level, int option) {
    const int on = 1;
    return ::setsockopt(fd, level, option, &on, sizeof on) == 0;
}

int bind_wildcard(int fd, Family family, std::uint16_t port) {
    if (family == Family::V4) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

bool make_non_blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

ListenerSocket& ListenerSocket::operator=(ListenerSocket&& other) noexcept {
    if (this != &other) {
        // The old descriptor goes to a temporary whose destructor closes it at the end of this
        // block.
        ListenerSocket closing(release());
        fd_ = other.release();
    }
    return *this;
}

ListenerSocket::~ListenerSocket() {
    if (fd_ >= 0) ::close(fd_);
}

int ListenerSocket::release() {
    return std::exchange(fd_, -1);
}

std::expected<ListenerSocket, std::string> listen_on(Family family, std::uint16_t port) {
    ListenerSocket socket(
        ::socket(family == Family::V4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0) return system_failure();
    // Address reuse lets a restart bind the port while old connections on it linger in TIME_WAIT.
    if (!set_flag(socket.fd(), SOL_SOCKET, SO_REUSEADDR)) return system_failure();
    // With the system's dual stack, [::] would also claim the IPv4 port and
    // one of the two binds would fail.
    if (family == Family::V6 && !set_flag(socket.fd(), IPPROTO_IPV6, IPV6_V6ONLY))
        return system_failure();
    if (bind_wildcard(socket.fd(), family, port) != 0) return system_failure();
    if (::listen(socket.fd(), kBacklog) != 0) return system_failure();
    // Once this is set, an accept on this descriptor returns at once instead of blocking when no
    // connection waits.
    if (!make_non_blocking(socket.fd())) return system_failure();
    return socket;
}

}  // namespace tavori_core::ws_api
