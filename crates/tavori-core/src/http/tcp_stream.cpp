/*
 * Opens and drives a non-blocking TCP socket for one request. `resolve` turns a host into an
 * endpoint, `connect` starts the socket and waits for it to become writable, and `read` and
 * `write_all` loop over recv and send, polling whenever the socket would block. Every poll goes
 * through `wait_for`, which caps each wait by both its own limit and the stream's deadline and
 * tells which of the two ran out. `write_all` sets a flag that makes the next `read` poll before
 * its first recv.
 */
#include "http/tcp_stream.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tavori_core::http {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left before `deadline`, rounded up so a wait never ends early.
std::chrono::milliseconds left_until(TcpStream::Deadline deadline) {
    // A passed deadline gives zero, which `wait_for` reports as Expired. Rounding up makes 0.3 ms
    // left become 1 ms rather than 0.
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return std::chrono::milliseconds::zero();
    return std::chrono::ceil<std::chrono::milliseconds>(left);
}

// What a read answers when its wait for data ended without data.
Stream::ReadResult read_ended_by(TcpStream::Wait waited) {
    // Ready and Failed both end the read as Failed.
    switch (waited) {
        case TcpStream::Wait::TimedOut:
            return {Stream::ReadStatus::TimedOut};
        case TcpStream::Wait::Expired:
            return {Stream::ReadStatus::Expired};
        case TcpStream::Wait::Ready:
        case TcpStream::Wait::Failed:
            break;
    }
    return {Stream::ReadStatus::Failed};
}

}  // namespace

std::optional<Endpoint> TcpStream::resolve(const std::string& host, std::uint16_t port) {
    Endpoint endpoint;
    // On the literal path the family stays the `Endpoint` default, AF_INET.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&endpoint.address);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        endpoint.size = sizeof *v4;
        return endpoint;
    }
    addrinfo hints{};
    // AF_UNSPEC lets IPv4 or IPv6 answers come back. Only the first entry in the returned list is
    // copied.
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

std::unique_ptr<TcpStream> TcpStream::connect(const Endpoint& endpoint,
                                              std::chrono::milliseconds read_timeout,
                                              Deadline deadline) {
    // Non-blocking from the start, so `connect` returns EINPROGRESS instead of blocking.
    const int fd = socket(endpoint.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    // The stream owns the descriptor before any early return, so its destructor closes it on every
    // failure path.
    std::unique_ptr<TcpStream> stream(new TcpStream(fd, read_timeout, deadline));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.size) == 0)
        return stream;
    if (errno != EINPROGRESS) return nullptr;
    // Writability only says the connect ended; SO_ERROR then tells whether it succeeded.
    if (stream->wait_for(POLLOUT, kConnectTimeout) != Wait::Ready) return nullptr;
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return nullptr;
    return stream;
}

TcpStream::~TcpStream() {
    ::close(fd_);
}

// Only EINTR loops, and each pass recomputes the time left. For example, with a limit of 5000 ms
// and 2000 ms to the deadline, it polls 2000 ms and a silent socket gives Expired. With 8000 ms to
// the deadline it polls 5000 ms and gives TimedOut.
TcpStream::Wait TcpStream::wait_for(short events, std::chrono::milliseconds limit) const {
    for (;;) {
        const auto left = left_until(deadline_);
        if (left <= std::chrono::milliseconds::zero()) return Wait::Expired;
        // When both bounds are equal, the deadline is counted as the one that ran out.
        const bool deadline_first = left <= limit;
        pollfd p{fd_, events, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min(left, limit).count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Wait::Failed;
        if (ready == 0) return deadline_first ? Wait::Expired : Wait::TimedOut;
        // An error or hang-up is left to the next recv or send to report.
        return Wait::Ready;
    }
}

TcpStream::Wait TcpStream::wait_readable() const {
    return wait_for(POLLIN, read_timeout_);
}

TcpStream::Wait TcpStream::wait_writable() const {
    return wait_for(POLLOUT, kWriteTimeout);
}

Stream::ReadResult TcpStream::read(std::span<std::uint8_t> buffer) {
    // Just after the request went out its answer is seldom there yet: waiting
    // first saves a recv that would only report EAGAIN.
    bool wait_first = std::exchange(request_sent_, false);
    for (;;) {
        if (wait_first) {
            if (const Wait waited = wait_readable(); waited != Wait::Ready)
                return read_ended_by(waited);
        }
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n > 0) return {ReadStatus::Data, static_cast<std::size_t>(n)};
        // A zero-byte recv means the peer closed its side.
        if (n == 0) return {ReadStatus::End};
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return {ReadStatus::Failed};
        // After EAGAIN the next pass polls first; after EINTR it calls recv again at once.
        wait_first = errno != EINTR;
    }
}

bool TcpStream::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // With MSG_NOSIGNAL a closed peer gives EPIPE, which ends the write with false.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A wait that times out, expires or fails ends the write, as does a zero-byte send.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable() == Wait::Ready)
            continue;
        return false;
    }
    // Set only once every byte is out.
    request_sent_ = true;
    return true;
}

}  // namespace tavori_core::http
