#include "http/tcp_stream.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace tavori_core::http {
namespace {

// The first address a host resolves to; an IPv4 literal is taken as it is.
struct Endpoint {
    int family = AF_INET;
    sockaddr_storage address{};
    socklen_t size = 0;
};

std::optional<Endpoint> resolve_first(const std::string& host, std::uint16_t port) {
    Endpoint endpoint;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&endpoint.address);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        endpoint.size = sizeof *v4;
        return endpoint;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    endpoint.family = found->ai_family;
    endpoint.size = found->ai_addrlen;
    std::memcpy(&endpoint.address, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    return endpoint;
}

// The socket is created non-blocking for the timed connect, then made blocking
// (its reads and writes are bounded by socket time-outs instead).
bool connect_within(int fd, const Endpoint& to, std::chrono::milliseconds limit) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to.address), to.size) != 0) {
        if (errno != EINPROGRESS) return false;
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do ready = poll(&p, 1, static_cast<int>(limit.count()));
        while (ready < 0 && errno == EINTR);
        if (ready <= 0) return false;
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return false;
    }
    return fcntl(fd, F_SETFL, 0) == 0;
}

// Failures are ignored: the request then simply waits longer.
void set_timeout(int fd, int option, std::chrono::milliseconds t) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(t.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
    (void)setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

}  // namespace

std::unique_ptr<TcpStream> TcpStream::connect(const std::string& host, std::uint16_t port,
                                              std::chrono::milliseconds read_timeout) {
    const auto endpoint = resolve_first(host, port);
    if (!endpoint) return nullptr;
    const int fd = socket(endpoint->family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    std::unique_ptr<TcpStream> stream(new TcpStream(fd));
    if (!connect_within(fd, *endpoint, CONNECT_TIMEOUT)) return nullptr;
    set_timeout(fd, SO_RCVTIMEO, read_timeout);
    set_timeout(fd, SO_SNDTIMEO, WRITE_TIMEOUT);
    return stream;
}

TcpStream::~TcpStream() {
    ::close(fd_);
}

Stream::ReadResult TcpStream::read(std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n > 0) return {ReadStatus::Data, static_cast<std::size_t>(n)};
        if (n == 0) return {ReadStatus::End};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReadStatus::TimedOut};
        return {ReadStatus::Failed};
    }
}

bool TcpStream::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace tavori_core::http
