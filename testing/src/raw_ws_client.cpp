/*
 * Builds masked WebSocket client frames and drives a raw TCP connection to a loopback port so
 * tests can send and read frames byte by byte. The constructor connects, handshake sends a fixed
 * upgrade request, and read_frame then parses frames one at a time. All reads land in buffer_,
 * which handshake and read_frame share. Bytes that arrive after the response head stay in buffer_
 * and become the start of the first frame, so handshake must run before read_frame. Reading grows
 * buffer_ through need and fill, and receive waits up to five seconds for each chunk.
 */
#include "tavori_testing/raw_ws_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavori_testing {
namespace {

// The mask, then the payload masked with it.
void append_masked(std::string& frame, std::string_view payload) {
    // Every frame uses this same key. Payload byte i is XORed with mask[i % 4], so byte 5 uses
    // mask[1], 0x22.
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
}

}  // namespace

// The second byte always has the mask bit set and uses the shortest length form. Lengths under 126
// go inline, lengths up to 65535 use 126 plus two big-endian bytes, and anything longer uses 127
// plus eight bytes. For example, 300 bytes gives 0xFE, 0x01, 0x2C.
std::string client_frame(int opcode, std::string_view payload, bool fin) {
    std::string frame;
    frame.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
    if (payload.size() < 126) {
        frame.push_back(static_cast<char>(0x80 | payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>(payload.size() >> 8));
        frame.push_back(static_cast<char>(payload.size() & 0xFF));
    } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<char>((std::uint64_t{payload.size()} >> shift) & 0xFF));
    }
    append_masked(frame, payload);
    return frame;
}

// Always sets FIN and writes the length in the chosen form even when a shorter one would fit. Form
// 126 gets two length bytes and any other form gets eight. For example, a 5-byte payload with form
// 127 gives 0xFF, seven zero bytes, then 0x05.
std::string client_frame_in_form(int opcode, std::string_view payload, int form) {
    std::string frame;
    frame.push_back(static_cast<char>(0x80 | opcode));
    frame.push_back(static_cast<char>(0x80 | form));
    const int length_bytes = form == 126 ? 2 : 8;
    for (int i = length_bytes - 1; i >= 0; --i)
        frame.push_back(static_cast<char>((std::uint64_t{payload.size()} >> (8 * i)) & 0xFF));
    append_masked(frame, payload);
    return frame;
}

// The optional from address is bound before connecting, so the server sees that source address.
// connected_ records only whether connect returned 0.
RawClient::RawClient(std::uint16_t port, const char* from) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from != nullptr) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

RawClient::~RawClient() {
    if (fd_ >= 0) ::close(fd_);
}

// Returns 0 when getsockname fails.
std::uint16_t RawClient::local_port() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

// Loops because send may accept only part of the buffer. MSG_NOSIGNAL makes a closed peer return
// an error instead of raising SIGPIPE. A return of false may follow a partial write.
bool RawClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Returns the response head through the blank line. If the stream stops first, it returns whatever
// arrived and leaves buffer_ untouched.
std::string RawClient::handshake(std::string_view path) {
    send("GET " + std::string(path) +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    while (buffer_.find("\r\n\r\n") == std::string::npos)
        if (!fill()) return buffer_;
    const auto end = buffer_.find("\r\n\r\n") + 4;
    std::string head = buffer_.substr(0, end);
    buffer_.erase(0, end);
    return head;
}

// Returns a default RawFrame when the bytes run out. The mask bit is dropped and no mask key is
// read, so frames are parsed as unmasked. For example, 0x81 0x7E 0x01 0x00 gives a final text
// frame with a 256-byte payload after a 4-byte header.
RawFrame RawClient::read_frame() {
    if (!need(2)) return {};
    const auto b0 = static_cast<std::uint8_t>(buffer_[0]);
    std::uint64_t length = static_cast<std::uint8_t>(buffer_[1]) & 0x7F;
    std::size_t header = 2;
    if (length >= 126) {
        const std::size_t extra = length == 126 ? 2 : 8;
        if (!need(2 + extra)) return {};
        length = 0;
        for (std::size_t i = 0; i < extra; ++i)
            length = (length << 8) | static_cast<std::uint8_t>(buffer_[2 + i]);
        header += extra;
    }
    if (!need(header + length)) return {};
    RawFrame frame{.opcode = b0 & 0x0F, .fin = (b0 & 0x80) != 0,
                   .payload = buffer_.substr(header, length)};
    // A frame is consumed only once it is complete, so a partial frame stays buffered for the next
    // call.
    buffer_.erase(0, header + length);
    return frame;
}

bool RawClient::has_pending(std::chrono::milliseconds limit) {
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    // Bytes already buffered count as pending without polling the socket.
    return !buffer_.empty() || ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
}

void RawClient::stop_reading_small() {
    // A small kernel receive buffer makes unread data back up toward the sender sooner.
    const int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
}

// True only when the next receive sees the peer close or an error. Any bytes that arrive instead
// are buffered and give false.
bool RawClient::ended() { return receive() == Received::End; }

bool RawClient::need(std::size_t n) {
    while (buffer_.size() < n)
        if (!fill()) return false;
    return true;
}

RawClient::Received RawClient::receive() {
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    // A timeout or a poll error gives Nothing.
    if (::poll(&p, 1, 5000) <= 0) return Received::Nothing;
    char chunk[65536];
    const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
    // recv returns 0 when the peer closes and a negative value on error, and both count as End.
    if (n <= 0) return Received::End;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return Received::Bytes;
}

}  // namespace tavori_testing
