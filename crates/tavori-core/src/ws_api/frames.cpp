/*
 * Decodes client WebSocket frames from a growing byte buffer and encodes unmasked server frames.
 * FrameReader::next parses a header with read_header and waits until the whole payload has
 * arrived. It then unmasks the payload and removes the frame from the buffer. A control frame is
 * returned at once; data fragments are appended to the message in progress until the final one.
 * Control frames may come between fragments without disturbing the partial message held in
 * message_kind_ and message_.
 */
#include "ws_api/frames.hpp"

#include <array>
#include <utility>

#include "tavori_core/text.hpp"
#include "tavori_core/try.hpp"

namespace tavori_core::ws_api {
namespace {

enum class Opcode : std::uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

constexpr std::size_t kMaxControlPayload = 125;
// Spare room an input buffer keeps once a large frame has been taken off it:
// ten idle clients that each sent one large message must not hold it all.
constexpr std::size_t kKeptInputCapacity = 65536;

struct Header {
    bool fin;
    Opcode opcode;
    std::uint64_t length;
    std::array<std::uint8_t, 4> mask;
    std::size_t size;  // bytes of the header itself
};

std::uint8_t byte_at(std::string_view s, std::size_t i) {
    return static_cast<std::uint8_t>(s[i]);
}

bool is_control(Opcode opcode) {
    return (std::to_underlying(opcode) & 0x8) != 0;
}

bool is_known(Opcode opcode) {
    switch (opcode) {
        case Opcode::Continuation:
        case Opcode::Text:
        case Opcode::Binary:
        case Opcode::Close:
        case Opcode::Ping:
        case Opcode::Pong:
            return true;
        default:
            return false;
    }
}

// Nothing when the header is not complete yet.
std::expected<std::optional<Header>, ProtocolError> read_header(std::string_view in) {
    if (in.size() < 2) return std::nullopt;
    const std::uint8_t b0 = byte_at(in, 0);
    const std::uint8_t b1 = byte_at(in, 1);
    Header h{.fin = (b0 & 0x80) != 0, .opcode = static_cast<Opcode>(b0 & 0x0F),
             .length = b1 & 0x7Fu, .mask = {}, .size = 2};
    if ((b0 & 0x70) != 0) return std::unexpected(ProtocolError{"reserved bits set"});
    if (!is_known(h.opcode)) return std::unexpected(ProtocolError{"unknown opcode"});
    if ((b1 & 0x80) == 0) return std::unexpected(ProtocolError{"client frame not masked"});
    // Length 126 announces a 16-bit length and 127 a 64-bit one. Four mask bytes follow, so a
    // 300-byte frame has a header of 2 + 2 + 4 = 8 bytes.
    const std::size_t extra = h.length == 126 ? 2 : h.length == 127 ? 8 : 0;
    if (in.size() < 2 + extra + 4) return std::nullopt;
    if (extra > 0) {
        h.length = 0;
        for (std::size_t i = 0; i < extra; ++i) h.length = (h.length << 8) | byte_at(in, 2 + i);
        // An extended length must not fit the shorter form: the 16-bit form starts at 126 and the
        // 64-bit form at 65536.
        const std::uint64_t smallest = extra == 2 ? 126 : 65536;
        if (h.length < smallest) return std::unexpected(ProtocolError{"length not minimal"});
    }
    for (std::size_t i = 0; i < 4; ++i) h.mask[i] = byte_at(in, 2 + extra + i);
    h.size = 2 + extra + 4;
    if (is_control(h.opcode) && (!h.fin || h.length > kMaxControlPayload))
        return std::unexpected(ProtocolError{"bad control frame"});
    return h;
}

std::string unmasked(std::string_view in, const Header& h) {
    // Called only once the buffer holds h.size + h.length bytes, so the substring is whole. Byte i
    // is XORed with mask byte i mod 4.
    std::string payload(in.substr(h.size, static_cast<std::size_t>(h.length)));
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ h.mask[i % 4]);
    return payload;
}

bool is_valid_close_code(std::uint16_t code) {
    // Codes 3000 to 4999 are accepted. Within 1000 to 1014, 1004, 1005 and 1006 are refused, and
    // every other code is refused as well.
    if (code >= 3000 && code <= 4999) return true;
    if (code < 1000 || code > 1014) return false;
    return code != 1004 && code != 1005 && code != 1006;
}

bool is_valid_close_payload(std::string_view payload) {
    if (payload.empty()) return true;
    if (payload.size() < 2) return false;
    const auto code = static_cast<std::uint16_t>((byte_at(payload, 0) << 8) | byte_at(payload, 1));
    return is_valid_close_code(code) && text::is_utf8(payload.substr(2));
}

std::string server_frame(Opcode opcode, std::string_view payload) {
    std::string out;
    out.reserve(payload.size() + 10);
    out.push_back(static_cast<char>(0x80 | std::to_underlying(opcode)));
    const std::uint64_t n = payload.size();
    // The length is written as in client frames: below 126 in the second byte, up to 65535 as two
    // big-endian bytes after 126, and otherwise as eight bytes after 127. The first byte carries
    // FIN plus the opcode, and the mask bit is never set.
    if (n < 126) {
        out.push_back(static_cast<char>(n));
    } else if (n <= 0xFFFF) {
        out.push_back(static_cast<char>(126));
        for (int shift = 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>(n >> shift));
    } else {
        out.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(n >> shift));
    }
    out.append(payload);
    return out;
}

void release_spare(std::string& input) {
    // Shrinks only when the bytes that remain fit in the kept capacity, so a buffer that still
    // holds a large pending frame is not reallocated.
    if (input.capacity() > kKeptInputCapacity && input.size() <= kKeptInputCapacity)
        input.shrink_to_fit();
}

FrameKind control_kind(Opcode opcode) {
    if (opcode == Opcode::Ping) return FrameKind::Ping;
    if (opcode == Opcode::Pong) return FrameKind::Pong;
    return FrameKind::Close;
}

}  // namespace

std::expected<std::optional<Frame>, ProtocolError> FrameReader::next(std::string& input) {
    for (;;) {
        const std::optional<Header> header = TRY(read_header(input));
        if (!header) return std::nullopt;
        const Header& h = *header;
        if (!is_control(h.opcode)) {
            // A continuation is valid only while a message is in progress, and a new Text or
            // Binary frame only when none is.
            if ((h.opcode == Opcode::Continuation) != message_kind_.has_value())
                return std::unexpected(ProtocolError{"unexpected continuation"});
            // Checked on the header alone, before the payload arrives. It is written as a
            // subtraction so that the sum cannot overflow.
            if (h.length > kMaxMessageBytes - message_.size())
                return std::unexpected(ProtocolError{"message too big"});
        }
        // The input is left untouched until the whole frame is there; the header is parsed again
        // on the next call.
        if (input.size() - h.size < h.length) return std::nullopt;
        std::string payload = unmasked(input, h);
        input.erase(0, h.size + static_cast<std::size_t>(h.length));
        release_spare(input);

        if (is_control(h.opcode)) {
            if (h.opcode == Opcode::Close && !is_valid_close_payload(payload))
                return std::unexpected(ProtocolError{"bad close payload"});
            return Frame{control_kind(h.opcode), std::move(payload)};
        }
        if (h.opcode != Opcode::Continuation)
            message_kind_ = h.opcode == Opcode::Text ? FrameKind::Text : FrameKind::Binary;
        message_ += payload;
        // For a non-final fragment, the loop goes on to read any further frames already in the
        // buffer.
        if (!h.fin) continue;
        Frame message{*message_kind_, std::move(message_)};
        message_kind_.reset();
        message_.clear();
        // UTF-8 is checked on the joined message, so a code point split across fragments is
        // accepted.
        if (message.kind == FrameKind::Text && !text::is_utf8(message.payload))
            return std::unexpected(ProtocolError{"text not UTF-8"});
        return message;
    }
}

std::string text_frame(std::string_view text) {
    return server_frame(Opcode::Text, text);
}

std::string pong_frame(std::string_view payload) {
    return server_frame(Opcode::Pong, payload);
}

std::string close_frame(std::string_view payload) {
    return server_frame(Opcode::Close, payload);
}

}  // namespace tavori_core::ws_api
