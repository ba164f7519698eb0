#pragma once
// A minimal blocking HTTP/1.1 client: one call opens one connection (plain TCP
// or TLS), sends one request with "Connection: close", reads the answer until
// the server closes or a read times out, and gives the parsed answer or nothing.
// No pooling, no cookies, no redirects, no retries.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tavori_core/text.hpp"

namespace tavori_core::http {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT = 2500ms;
inline constexpr std::chrono::milliseconds WRITE_TIMEOUT = 2500ms;
inline constexpr std::size_t READ_CHUNK = 16384;
// Largest total of received bytes (head and body together) that is accepted.
inline constexpr std::size_t BODY_CAP = 134217728;
inline constexpr std::string_view USER_AGENT = "Velantrix-Tavori";

struct Response {
    // Status line and header lines as received, without the empty line.
    std::string head;
    // Everything after the empty line, de-chunked when the answer is chunked.
    Bytes body;
    std::uint16_t status = 0;

    // The trimmed value of the first header line with this name (ASCII case ignored).
    std::optional<std::string> header(std::string_view name) const;
};

// The byte stream under one request.
class Stream {
  public:
    enum class ReadStatus { Data, End, TimedOut, Failed };
    struct ReadResult {
        ReadStatus status;
        std::size_t size = 0;
    };

    virtual ~Stream() = default;
    virtual ReadResult read(std::span<std::uint8_t> buffer) = 0;
    virtual bool write_all(std::span<const std::uint8_t> bytes) = 0;
    virtual bool flush() = 0;
};

// One request; nothing on any failure. `headers` are complete header lines
// without line ends; a present body (even empty) sends "Content-Length".
std::optional<Response> request(std::string_view method, std::string_view url,
                                std::optional<std::string_view> body,
                                std::span<const std::string> headers,
                                std::chrono::milliseconds read_timeout);

// Decides from an answer's head (status and header lines; the body still
// empty) whether its body is wanted at all.
using HeadScreen = std::function<bool(const Response& head)>;

// GET whose answer is refused as soon as its head arrives when `screen` says
// so, and refused when the whole answer passes `cap` bytes: for answers that
// may be endless streams. Nothing on any failure, as `request`.
std::optional<Response> get_screened(std::string_view url, std::chrono::milliseconds timeout,
                                     const HeadScreen& screen, std::size_t cap);

// GET, 5 s reads; the body as text for a status of 200 to 399.
std::optional<std::string> get_text(std::string_view url);

// GET, 30 s reads; the body for 200 to 299, else "download failed" or "HTTP {status}".
std::expected<Bytes, std::string> get_bytes(std::string_view url);

// GET with the caller's read time-out; body and content type for 200 to 299.
std::optional<std::pair<Bytes, std::string>> get_typed(std::string_view url,
                                                       std::chrono::milliseconds timeout);

// POST of `body`; the answer as text for 200 to 299.
std::optional<std::string> post_text(std::string_view url, std::string_view body,
                                     std::span<const std::string> headers,
                                     std::chrono::milliseconds timeout);

// True when a GET (2.5 s reads) answers with a status of 200 to 399.
bool reachable(std::string_view url);

// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// Tolerant de-chunking: stops at the first malformed size line, keeps what it decoded.
Bytes decode_chunked(std::span<const std::uint8_t> bytes);

// The same decoding of `bytes[from..]`, written over the start of `bytes`,
// which is then cut to the decoded body.
void decode_chunked_in_place(Bytes& bytes, std::size_t from);

// Splits received bytes into head, status and (de-chunked) body; nothing when
// the head is incomplete or the status does not read.
std::optional<Response> parse_response(Bytes received);

// True when CR LF CR LF occurs in `received` at or after `from`.
bool head_complete(std::span<const std::uint8_t> received, std::size_t from);

// The head and status of a received answer whose head is complete; empty body.
std::optional<Response> parse_head(std::span<const std::uint8_t> received);

}  // namespace tavori_core::http
