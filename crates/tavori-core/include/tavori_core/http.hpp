#pragma once
// A minimal blocking HTTP/1.1 client: one call opens one connection (plain TCP
// or TLS), sends one request with "Connection: close", reads the answer up to
// its declared end (its Content-Length or its final chunk) or, declaring none,
// until the server closes or a read times out, all within the request's
// deadline, and gives the parsed answer or why there is none. No pooling, no
// cookies, no redirects, no retries.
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

inline constexpr std::chrono::milliseconds kConnectTimeout = 2500ms;
inline constexpr std::chrono::milliseconds kWriteTimeout = 2500ms;
inline constexpr std::size_t kReadChunk = 16384;
// Largest total of received bytes (head and body together) that is accepted.
inline constexpr std::size_t kBodyCap = 134217728;
inline constexpr std::string_view kUserAgent = "Velantrix-Tavori";

// The total time a request may take from its connect to its last read, for a
// caller whose reads wait `read_timeout` each: the connect and three reads'
// worth. Name resolution is not counted.
constexpr std::chrono::milliseconds deadline_for(std::chrono::milliseconds read_timeout) {
    return kConnectTimeout + 3 * read_timeout;
}

// Why a request gave no usable answer.
enum class Cause : std::uint8_t {
    BadUrl,      // not an http(s) URL, or no host
    NameLookup,  // the host did not resolve
    Connect,     // the connection could not be made
    Tls,         // TLS could not be set up, or the server was not verified
    Write,       // the request could not be sent
    Read,        // reading the answer failed
    TimedOut,    // a read before the head's end, or the whole request, took too long
    TooLarge,    // the answer passed its size cap, or declared a size past it
    Malformed,   // no complete head, a status that does not read, lengths that disagree
    ShortBody,   // the body ended before its declared length or final chunk
    HttpStatus,  // an answer whose status the caller does not accept
};

struct Error {
    Cause cause;
    std::chrono::milliseconds limit{};  // TimedOut: the time that ran out
    std::size_t cap = 0;                // TooLarge: the cap
    std::uint16_t status = 0;           // HttpStatus: the answer's status

    // A short account for diagnostics, such as "timed out after 600 s".
    std::string text() const;
    bool operator==(const Error&) const = default;
};

template <typename T>
using Result = std::expected<T, Error>;

// How long a request may wait and how much it may receive.
struct Limits {
    std::chrono::milliseconds read_timeout;  // each read
    std::chrono::milliseconds deadline;      // the whole request after name resolution
    std::size_t cap = kBodyCap;              // head and body together
};

struct Response {
    // Status line and header lines as received, without the empty line: the
    // final answer's, after any interim (1xx) heads.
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
    // TimedOut: one read waited its read time-out; Expired: the request's
    // deadline passed.
    enum class ReadStatus { Data, End, TimedOut, Expired, Failed };
    struct ReadResult {
        ReadStatus status;
        std::size_t size = 0;
    };

    virtual ~Stream() = default;
    // Readies the stream for the request (the TLS handshake); false when it cannot.
    virtual bool open() { return true; }
    virtual ReadResult read(std::span<std::uint8_t> buffer) = 0;
    virtual bool write_all(std::span<const std::uint8_t> bytes) = 0;
    virtual bool flush() = 0;
};

// One request, the answer or why there is none. `headers` are complete header
// lines without line ends; a present body (even empty) sends "Content-Length".
// An answer that declares its length (Content-Length, or chunks up to the final
// one) is complete, and the connection closed, as soon as that end arrives; it
// is refused when it ends short, or at once when the declared size passes
// `limits.cap`. One that declares none ends where the connection closed or a
// read timed out.
Result<Response> request(std::string_view method, std::string_view url,
                         std::optional<std::string_view> body,
                         std::span<const std::string> headers, const Limits& limits);

// The same with `read_timeout` on each read and the deadline of `deadline_for`.
Result<Response> request(std::string_view method, std::string_view url,
                         std::optional<std::string_view> body,
                         std::span<const std::string> headers,
                         std::chrono::milliseconds read_timeout);

// Decides from an answer's head (status and header lines; the body still
// empty) whether its body is wanted at all.
using HeadScreen = std::function<bool(const Response& head)>;

// GET whose answer is refused as soon as its head arrives when `screen` says
// so, and refused when the whole answer passes `limits.cap` bytes: for answers
// that may be endless streams. Nothing on any failure, as `request`.
std::optional<Response> get_screened(std::string_view url, const Limits& limits,
                                     const HeadScreen& screen);

inline constexpr std::chrono::milliseconds kTextReadTimeout = 5000ms;
inline constexpr std::chrono::milliseconds kTextDeadline = deadline_for(kTextReadTimeout);

// GET, 5 s reads; the body as text for a status of 200 to 399.
std::optional<std::string> get_text(std::string_view url);

// The statuses whose body a caller takes, first and last included.
struct Accepted {
    std::uint16_t first;
    std::uint16_t last;
};
// Redirects are not followed, so a caller that must have the resource itself
// takes only kSuccess; kSuccessOrRedirect takes a 3xx answer's body as it is.
inline constexpr Accepted kSuccessOrRedirect{200, 399};
inline constexpr Accepted kSuccess{200, 299};

// The same within the caller's limits; why there is no text otherwise (a status
// outside `accepted` is Cause::HttpStatus).
Result<std::string> fetch_text(std::string_view url, const Limits& limits,
                               Accepted accepted = kSuccessOrRedirect);

inline constexpr std::chrono::milliseconds kDownloadReadTimeout = 30000ms;

// GET with 30 s reads and the whole download within `deadline`; the body for
// 200 to 299, else why not (a status outside it is Cause::HttpStatus).
Result<Bytes> get_bytes(std::string_view url, std::chrono::milliseconds deadline);

// The text a failed download answers: "HTTP {status}" for an unaccepted status,
// "download failed" for every other cause.
std::string download_failure_text(const Error& error);

// GET with the caller's read time-out; body and content type for 200 to 299.
std::optional<std::pair<Bytes, std::string>> get_typed(std::string_view url,
                                                       std::chrono::milliseconds timeout);

// POST of `body` within `deadline`; the answer as text for 200 to 299.
std::optional<std::string> post_text(std::string_view url, std::string_view body,
                                     std::span<const std::string> headers,
                                     std::chrono::milliseconds timeout,
                                     std::chrono::milliseconds deadline);

inline constexpr std::chrono::milliseconds kProbeReadTimeout = 2500ms;
inline constexpr std::chrono::milliseconds kProbeDeadline = deadline_for(kProbeReadTimeout);

// True when a GET (2.5 s reads) answers with a status of 200 to 399.
bool reachable(std::string_view url);

// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace tavori_core::http
