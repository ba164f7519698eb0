/*
 * Sends one HTTP/1.1 request over plain TCP or TLS and gathers the answer within a byte cap and a
 * time limit, and also gives the SHA-256 hex digest of a byte span. An Exchange parses the
 * address, resolves and connects, writes the head and body together, then reads until
 * AnswerFraming reports the declared end, the stream ends or a read times out;
 * AnswerFraming::finish then cuts the body out of the received bytes. The deadline starts only
 * after name resolution, and any failure once it has passed is reported as TimedOut. The public
 * functions wrap that exchange with their own limits and accepted status ranges, turning errors
 * into optionals, text or bytes.
 */
#include "tavori_core/http.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <bit>

#include "http/answer_framing.hpp"
#include "http/tcp_stream.hpp"
#include "http/tls_stream.hpp"
#include "http/url.hpp"
#include "tavori_core/log.hpp"
#include "tavori_core/try.hpp"

namespace tavori_core::http {
namespace {

using Clock = std::chrono::steady_clock;

// Builds the request head; `headers` are whole lines without their CR LF. Connection: close makes
// the server end the stream, which is the only end an answer without a declared length has. A
// present but empty body still gets "Content-Length: 0".
std::string request_head(std::string_view method, const Target& target,
                         std::optional<std::string_view> body,
                         std::span<const std::string> headers) {
    std::string head;
    head.reserve(128 + target.path.size());
    head.append(method).append(" ").append(target.path).append(" HTTP/1.1\r\n");
    head.append("Host: ").append(target.host).append("\r\n");
    head.append("User-Agent: ").append(kUserAgent).append("\r\n");
    head.append("Connection: close\r\n");
    for (const auto& line : headers) head.append(line).append("\r\n");
    if (body) head.append("Content-Length: ").append(std::to_string(body->size())).append("\r\n");
    head.append("\r\n");
    return head;
}

// Views the string's own memory, so the string must outlive the write that uses the span.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Appends one read's bytes unless they would take the buffer past `cap`. The
// buffer grows in powers of two and never past the cap, so the last growth
// copies at most half the cap and the buffer's peak stays within the cap.
bool append_within(Bytes& received, std::span<const std::uint8_t> bytes, std::size_t cap) {
    // Cannot underflow: only this function grows `received`, and framing only shrinks it. Example:
    // cap 1000, 900 held, 200 read gives 200 > 100, refused.
    if (bytes.size() > cap - received.size()) return false;
    const std::size_t needed = received.size() + bytes.size();
    // Example: 600 held, 500 read, cap 1500: needed 1100, bit_ceil gives 2048, so 1500 is
    // reserved.
    if (needed > received.capacity()) received.reserve(std::min(cap, std::bit_ceil(needed)));
    received.insert(received.end(), bytes.begin(), bytes.end());
    return true;
}

// Every step after name resolution runs against one deadline; a step that
// fails once it has passed failed because of it.
class Exchange {
  public:
    // Holds the URL as a view, so each caller builds and runs the Exchange within one expression.
    Exchange(std::string_view url, const Limits& limits) : url_(url), limits_(limits) {}

    Result<Response> run(std::string_view method, std::optional<std::string_view> body,
                         std::span<const std::string> headers, const HeadScreen* screen) {
        const auto target = parse_url(url_);
        if (!target) return fail(Cause::BadUrl);
        // On failure the error from open_stream is returned unchanged.
        const std::unique_ptr<Stream> stream = TRY(open_stream(*target));
        // Any failure to open the stream is reported as a TLS failure.
        if (!stream->open()) return fail(Cause::Tls);
        // Head and body leave in one write: the same bytes, one segment less.
        std::string message = request_head(method, *target, body, headers);
        if (body) message.append(*body);
        if (!stream->write_all(as_bytes(message)) || !stream->flush()) return fail(Cause::Write);
        AnswerFraming framing(limits_.cap);
        // May return bytes that did not reach the declared end; finish then reports ShortBody or
        // Malformed.
        auto received = TRY(read_answer(*stream, framing, screen));
        auto response = std::move(framing).finish(std::move(received));
        if (!response) return fail(response.error());
        return std::move(*response);
    }

  private:
    // The deadline is set only once the name resolves, so a NameLookup failure never turns into
    // TimedOut in fail.
    Result<std::unique_ptr<Stream>> open_stream(const Target& target) {
        auto endpoint = TcpStream::resolve(target.host, target.port);
        if (!endpoint) return fail(Cause::NameLookup);
        deadline_ = Clock::now() + limits_.deadline;
        auto tcp = TcpStream::connect(*endpoint, limits_.read_timeout, *deadline_);
        if (!tcp) return fail(Cause::Connect);
        if (!target.tls) return std::unique_ptr<Stream>(std::move(tcp));
        auto tls = TlsStream::wrap(std::move(tcp), target.host);
        if (!tls) return fail(Cause::Tls);
        return std::unique_ptr<Stream>(std::move(tls));
    }

    // Reads until the answer's declared end, the end of the stream or a read
    // time-out.
    Result<Bytes> read_answer(Stream& stream, AnswerFraming& framing, const HeadScreen* screen) {
        Bytes received;
        std::uint8_t buffer[kReadChunk];
        // With no screen, the head check below is skipped from the start.
        bool head_screened = screen == nullptr;
        for (;;) {
            const auto result = stream.read(buffer);
            switch (result.status) {
                // The end of the stream is returned as success; finish judges whether the answer
                // is whole.
                case Stream::ReadStatus::End:
                    return received;
                case Stream::ReadStatus::TimedOut:
                    // Before the head's end nothing usable arrived in time.
                    if (!framing.head())
                        return std::unexpected(
                            Error{.cause = Cause::TimedOut, .limit = limits_.read_timeout});
                    // After the head, a read time-out is handled like the end of the stream.
                    return received;
                case Stream::ReadStatus::Expired:
                    // Past the overall deadline, fail reports TimedOut with the deadline as its
                    // limit.
                    return fail(Cause::TimedOut);
                case Stream::ReadStatus::Failed:
                    return fail(Cause::Read);
                case Stream::ReadStatus::Data:
                    break;
            }
            if (!append_within(received, std::span(buffer, result.size), limits_.cap))
                return too_large();
            const auto progress = framing.advance(received);
            // TooLarge from the framing goes through too_large so it is logged and carries the
            // cap; other causes go through fail.
            if (!progress && progress.error() == Cause::TooLarge) return too_large();
            if (!progress) return fail(progress.error());
            // The screen runs once, as soon as the final head is known, so a rejected answer's
            // body is never read; the rejection carries no status.
            if (!head_screened && framing.head()) {
                if (!(*screen)(*framing.head())) return fail(Cause::HttpStatus);
                head_screened = true;
            }
            if (*progress == AnswerFraming::Progress::Complete) return received;
        }
    }

    std::unexpected<Error> too_large() const {
        log::get("tavori_core::http")
            .warn("http: {} exceeded the {}-byte body cap; refusing it", url_, limits_.cap);
        return std::unexpected(Error{.cause = Cause::TooLarge, .cap = limits_.cap});
    }

    // Whatever the cause, a failure at or after the deadline is reported as TimedOut with the
    // deadline as its limit.
    std::unexpected<Error> fail(Cause cause) const {
        if (deadline_ && Clock::now() >= *deadline_)
            return std::unexpected(Error{.cause = Cause::TimedOut, .limit = limits_.deadline});
        return std::unexpected(Error{.cause = cause});
    }

    std::string_view url_;
    Limits limits_;
    std::optional<Clock::time_point> deadline_;
};

bool in_range(std::uint16_t status, Accepted accepted) {
    // Both ends count: with 200 to 299, 299 is accepted and 300 is not.
    return status >= accepted.first && status <= accepted.last;
}

std::string seconds_text(std::chrono::milliseconds t) {
    // With {:g}, 1500 ms reads "1.5 s" and 30000 ms reads "30 s".
    return fmt::format("{:g} s", static_cast<double>(t.count()) / 1000.0);
}

}  // namespace

std::string Error::text() const {
    switch (cause) {
        case Cause::BadUrl: return "not an http(s) address with a host";
        case Cause::NameLookup: return "the host name did not resolve";
        case Cause::Connect: return "could not connect";
        case Cause::Tls: return "TLS set-up or server verification failed";
        case Cause::Write: return "sending the request failed";
        case Cause::Read: return "reading the answer failed";
        case Cause::TimedOut: return "timed out after " + seconds_text(limit);
        case Cause::TooLarge: return fmt::format("answer larger than {} bytes", cap);
        case Cause::Malformed: return "not a valid HTTP answer";
        case Cause::ShortBody: return "the answer ended before its declared end";
        case Cause::HttpStatus: return fmt::format("HTTP {}", status);
    }
    // Reached only for a value outside the enumerators.
    return "unknown failure";
}

Result<Response> request(std::string_view method, std::string_view url,
                         std::optional<std::string_view> body,
                         std::span<const std::string> headers, const Limits& limits) {
    // No head screen: the whole answer is read whatever its status.
    return Exchange(url, limits).run(method, body, headers, nullptr);
}

Result<Response> request(std::string_view method, std::string_view url,
                         std::optional<std::string_view> body,
                         std::span<const std::string> headers,
                         std::chrono::milliseconds read_timeout) {
    // The overall deadline comes from the read time-out through deadline_for; every other limit
    // keeps its default.
    return request(method, url, body, headers,
                   Limits{.read_timeout = read_timeout, .deadline = deadline_for(read_timeout)});
}

std::optional<Response> get_screened(std::string_view url, const Limits& limits,
                                     const HeadScreen& screen) {
    // A screen rejection and every other failure alike give nullopt.
    auto response = Exchange(url, limits).run("GET", std::nullopt, {}, &screen);
    if (!response) return std::nullopt;
    return std::move(*response);
}

Result<std::string> fetch_text(std::string_view url, const Limits& limits, Accepted accepted) {
    const Response response = TRY(request("GET", url, std::nullopt, {}, limits));
    // A status outside `accepted` fails with HttpStatus, carrying the status for Error::text.
    if (!in_range(response.status, accepted))
        return std::unexpected(Error{.cause = Cause::HttpStatus, .status = response.status});
    // Bytes that are not valid UTF-8 are converted lossily, not rejected.
    return text::utf8_lossy(response.body);
}

std::optional<std::string> get_text(std::string_view url) {
    // Uses the text time-outs and the default accepted range; the error is dropped.
    auto fetched =
        fetch_text(url, {.read_timeout = kTextReadTimeout, .deadline = kTextDeadline});
    if (!fetched) return std::nullopt;
    return std::move(*fetched);
}

Result<Bytes> get_bytes(std::string_view url, std::chrono::milliseconds deadline) {
    Response response = TRY(request("GET", url, std::nullopt, {},
                                    {.read_timeout = kDownloadReadTimeout, .deadline = deadline}));
    if (!in_range(response.status, kSuccess))
        return std::unexpected(Error{.cause = Cause::HttpStatus, .status = response.status});
    // The body moves out of the response, so it is not copied.
    return std::move(response.body);
}

std::string download_failure_text(const Error& error) {
    // Only HTTP status failures keep their detail; all other causes share one text.
    if (error.cause == Cause::HttpStatus) return "HTTP " + std::to_string(error.status);
    return "download failed";
}

std::optional<std::pair<Bytes, std::string>> get_typed(std::string_view url,
                                                       std::chrono::milliseconds timeout) {
    auto response = request("GET", url, std::nullopt, {}, timeout);
    if (!response || !in_range(response->status, kSuccess)) return std::nullopt;
    // Without a Content-Type header the type falls back to application/octet-stream.
    std::string type = response->header("content-type").value_or("application/octet-stream");
    return std::pair{std::move(response->body), std::move(type)};
}

std::optional<std::string> post_text(std::string_view url, std::string_view body,
                                     std::span<const std::string> headers,
                                     std::chrono::milliseconds timeout,
                                     std::chrono::milliseconds deadline) {
    const auto response =
        request("POST", url, body, headers, {.read_timeout = timeout, .deadline = deadline});
    // A failure or a status outside kSuccess gives nullopt.
    if (!response || !in_range(response->status, kSuccess)) return std::nullopt;
    return text::utf8_lossy(response->body);
}

bool reachable(std::string_view url) {
    const auto response = request("GET", url, std::nullopt, {},
                                  {.read_timeout = kProbeReadTimeout, .deadline = kProbeDeadline});
    // Redirect statuses count as reachable; the redirect is not followed.
    return response && in_range(response->status, kSuccessOrRedirect);
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The size written back is the digest length, 32 bytes for SHA-256, so the result is 64
    // characters.
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // Each byte yields its high nibble, then its low one: 0xA7 gives "a7".
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0F]);
    }
    return out;
}

}  // namespace tavori_core::http
