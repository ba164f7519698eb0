#pragma once
// A WebSocket client for loopback tests and benchmarks that writes the
// handshake and frames itself, byte for byte, and reads the server's frames
// exactly as they arrive: for peers that misbehave on purpose.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavori_testing {

struct RawFrame {
    int opcode = -1;  // -1: the connection ended or nothing came in time
    bool fin = false;
    std::string payload;
};

// A masked client frame, its length in the shortest form.
std::string client_frame(int opcode, std::string_view payload, bool fin = true);

// A masked client frame whose length is written in the two-byte (126) or the
// eight-byte (127) form, whatever the payload's size.
std::string client_frame_in_form(int opcode, std::string_view payload, int form);

class RawClient {
  public:
    // `from`: the loopback address to connect from; the system's choice when empty.
    explicit RawClient(std::uint16_t port, const char* from = nullptr);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    // The port of this end, which the server sees as the peer's.
    std::uint16_t local_port() const;

    bool send(std::string_view bytes);

    // The answer's head, through its empty line.
    std::string handshake(std::string_view path = "/");

    bool send_frame(int opcode, std::string_view payload, bool fin = true) {
        return send(client_frame(opcode, payload, fin));
    }

    RawFrame read_frame();

    // True when bytes of the server's that were not read yet arrive within `limit`.
    bool has_pending(std::chrono::milliseconds limit);

    // True when the server closes the connection within 5 s; false when bytes
    // arrive first or nothing happens in that time.
    bool ended();

    void stop_reading_small();

  private:
    // What one wait of up to 5 s for the server's bytes brought.
    enum class Received { Bytes, End, Nothing };

    bool need(std::size_t n);
    bool fill() { return receive() == Received::Bytes; }
    Received receive();

    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

}  // namespace tavori_testing
