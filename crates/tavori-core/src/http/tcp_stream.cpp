#include "http/tcp_stream.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tavori_core::http {
namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

AddrInfoPtr resolve_first(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr)
        return nullptr;
    return AddrInfoPtr(found);
}

bool set_blocking(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    return fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

bool connect_within(int fd, const addrinfo& ai, std::chrono::milliseconds limit) {
    if (!set_blocking(fd, false)) return false;
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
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
    return set_blocking(fd, true);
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
    const AddrInfoPtr ai = resolve_first(host, port);
    if (!ai) return nullptr;
    const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) return nullptr;
    std::unique_ptr<TcpStream> stream(new TcpStream(fd));
    if (!connect_within(fd, *ai, CONNECT_TIMEOUT)) return nullptr;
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
