#pragma once
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tavori_core/http.hpp"

namespace tavori_core::http {

// The first address a host resolves to.
struct Endpoint {
    int family = AF_INET;
    sockaddr_storage address{};
    socklen_t size = 0;
};

// A non-blocking TCP connection whose every wait is bounded twice: by the wait's
// own time-out (the read time-out for reads, the write time-out for writes) and
// by the request's deadline. Writes never raise SIGPIPE.
class TcpStream final : public Stream {
  public:
    using Deadline = std::chrono::steady_clock::time_point;

    // An IPv4 literal is taken as it is; other hosts go through the resolver,
    // which has no time-out of ours.
    static std::optional<Endpoint> resolve(const std::string& host, std::uint16_t port);
    // Connects within the connect time-out and the deadline.
    static std::unique_ptr<TcpStream> connect(const Endpoint& endpoint,
                                              std::chrono::milliseconds read_timeout,
                                              Deadline deadline);
    ~TcpStream() override;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    ReadResult read(std::span<std::uint8_t> buffer) override;
    bool write_all(std::span<const std::uint8_t> bytes) override;
    bool flush() override { return true; }

    enum class Wait { Ready, TimedOut, Expired, Failed };
    // Waits until the socket is readable (POLLIN) or writable (POLLOUT).
    Wait wait_readable() const;
    Wait wait_writable() const;

    int fd() const { return fd_; }

  private:
    TcpStream(int fd, std::chrono::milliseconds read_timeout, Deadline deadline)
        : fd_(fd), read_timeout_(read_timeout), deadline_(deadline) {}
    Wait wait_for(short events, std::chrono::milliseconds limit) const;

    int fd_;
    std::chrono::milliseconds read_timeout_;
    Deadline deadline_;
    bool request_sent_ = false;  // written since the last read
};

}  // namespace tavori_core::http
