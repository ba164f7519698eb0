#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tavori_core/http.hpp"

namespace tavori_core::http {

// A TCP connection with a read time-out on every read and the write time-out on
// every write. Writes never raise SIGPIPE.
class TcpStream final : public Stream {
  public:
    // Resolves `host`, connects to the first address within the connect time-out.
    static std::unique_ptr<TcpStream> connect(const std::string& host, std::uint16_t port,
                                              std::chrono::milliseconds read_timeout);
    ~TcpStream() override;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    ReadResult read(std::span<std::uint8_t> buffer) override;
    bool write_all(std::span<const std::uint8_t> bytes) override;
    bool flush() override { return true; }

    int fd() const { return fd_; }

  private:
    explicit TcpStream(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace tavori_core::http
