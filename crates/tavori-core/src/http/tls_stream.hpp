#pragma once
#include <memory>
#include <string>

#include "http/tcp_stream.hpp"

namespace tavori_core::http {

// A TLS 1.2/1.3 client connection over a TCP connection: the server's chain and
// its name (or IP address) verified against the compiled-in roots and the
// system's roots; no client certificate. The handshake happens in `open`, just
// before the request is written. The socket stays non-blocking: every wait of
// the handshake, a read or a write goes through the TCP stream's bounded waits,
// so a peer that drips a record byte by byte cannot outlast the deadline.
class TlsStream final : public Stream {
  public:
    // Nothing when `host` is not a valid server name or TLS cannot be set up.
    static std::unique_ptr<TlsStream> wrap(std::unique_ptr<TcpStream> tcp, const std::string& host);
    ~TlsStream() override;
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    bool open() override;
    ReadResult read(std::span<std::uint8_t> buffer) override;
    bool write_all(std::span<const std::uint8_t> bytes) override;
    bool flush() override { return true; }

    struct State;

  private:
    explicit TlsStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// A DNS name or an IP address literal that TLS can verify a certificate against.
bool valid_server_name(std::string_view host);

}  // namespace tavori_core::http
