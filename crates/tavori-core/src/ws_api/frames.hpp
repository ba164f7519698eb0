#pragma once
// WebSocket frames (RFC 6455) on the server's side: the client's frames are
// read here, and the server's frames are written here, so that exactly what
// the connection decides goes on the wire. Nothing is answered automatically:
// no Pong, no Close and no fragmentation happen behind the connection's back.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tavori_core::ws_api {

// The largest message a client may send, in one frame or its fragments
// together. No request needs more than a few hundred bytes; the bound keeps
// what one request costs the server's shared thread (parsing it, echoing its
// "msgID") to a small fraction of a millisecond's work per kilobyte, and what
// a flood of peers can make the server hold. A larger message ends the
// connection as soon as the header that passes the bound is read: its payload
// is never kept, and what follows is read and dropped during the goodbye.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{64} << 10;

enum class FrameKind { Text, Binary, Ping, Pong, Close };

struct Frame {
    FrameKind kind;
    // The whole message for text and binary (fragments joined); the raw
    // payload of a control frame (for Close: code and reason, or nothing).
    std::string payload;
};

struct ProtocolError {
    std::string_view what;
};

// Reads the client's frames from the bytes received so far.
class FrameReader {
  public:
    // Takes the next complete frame (or message) off the front of `input`:
    // nothing when more bytes are needed, an error when the client broke the
    // protocol (the connection then ends).
    std::expected<std::optional<Frame>, ProtocolError> next(std::string& input);

  private:
    std::optional<FrameKind> message_kind_;  // a fragmented message in progress
    std::string message_;
};

// One unmasked, final frame from the server.
std::string text_frame(std::string_view text);
std::string pong_frame(std::string_view payload);
// `payload` is empty (no status code) or a client's Close payload, echoed.
std::string close_frame(std::string_view payload);

}  // namespace tavori_core::ws_api
