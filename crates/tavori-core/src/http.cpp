#include "tavori_core/http.hpp"

#include <openssl/evp.h>

#include "http/tcp_stream.hpp"
#include "http/tls_stream.hpp"
#include "http/url.hpp"
#include "tavori_core/log.hpp"

namespace tavori_core::http {
namespace {

std::string request_head(std::string_view method, const Target& target,
                         std::optional<std::string_view> body,
                         std::span<const std::string> headers) {
    std::string head;
    head.reserve(128 + target.path.size());
    head.append(method).append(" ").append(target.path).append(" HTTP/1.1\r\n");
    head.append("Host: ").append(target.host).append("\r\n");
    head.append("User-Agent: ").append(USER_AGENT).append("\r\n");
    head.append("Connection: close\r\n");
    for (const auto& line : headers) head.append(line).append("\r\n");
    if (body) head.append("Content-Length: ").append(std::to_string(body->size())).append("\r\n");
    head.append("\r\n");
    return head;
}

std::unique_ptr<Stream> open_stream(const Target& target, std::chrono::milliseconds read_timeout) {
    auto tcp = TcpStream::connect(target.host, target.port, read_timeout);
    if (!tcp || !target.tls) return tcp;
    return TlsStream::wrap(std::move(tcp), target.host);
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Reads until the end of the stream or a read time-out; nothing on a read
// error, when the total passes `cap`, or when `screen` refuses the head.
std::optional<Bytes> read_answer(Stream& stream, std::string_view url, std::size_t cap,
                                 const HeadScreen* screen) {
    Bytes received;
    std::uint8_t buffer[READ_CHUNK];
    bool head_screened = screen == nullptr;
    for (;;) {
        const auto result = stream.read(buffer);
        if (result.status == Stream::ReadStatus::End ||
            result.status == Stream::ReadStatus::TimedOut)
            return received;
        if (result.status == Stream::ReadStatus::Failed) return std::nullopt;
        const std::size_t searched_from = received.size() < 3 ? 0 : received.size() - 3;
        received.insert(received.end(), buffer, buffer + result.size);
        if (received.size() > cap) {
            log::get("tavori_core::http")
                .warn("http: {} exceeded the {}-byte body cap; refusing it", url, cap);
            return std::nullopt;
        }
        if (!head_screened && head_complete(received, searched_from)) {
            const auto head = parse_head(received);
            if (!head || !(*screen)(*head)) return std::nullopt;
            head_screened = true;
        }
    }
}

std::optional<Response> exchange(std::string_view method, std::string_view url,
                                 std::optional<std::string_view> body,
                                 std::span<const std::string> headers,
                                 std::chrono::milliseconds read_timeout, std::size_t cap,
                                 const HeadScreen* screen) {
    const auto target = parse_url(url);
    if (!target) return std::nullopt;
    const auto stream = open_stream(*target, read_timeout);
    if (!stream) return std::nullopt;
    // Head and body leave in one write: the same bytes, one segment less.
    std::string message = request_head(method, *target, body, headers);
    if (body) message.append(*body);
    if (!stream->write_all(as_bytes(message))) return std::nullopt;
    if (!stream->flush()) return std::nullopt;
    auto received = read_answer(*stream, url, cap, screen);
    if (!received) return std::nullopt;
    return parse_response(std::move(*received));
}

bool in_range(std::uint16_t status, std::uint16_t lo, std::uint16_t hi) {
    return status >= lo && status <= hi;
}

}  // namespace

std::optional<Response> request(std::string_view method, std::string_view url,
                                std::optional<std::string_view> body,
                                std::span<const std::string> headers,
                                std::chrono::milliseconds read_timeout) {
    return exchange(method, url, body, headers, read_timeout, BODY_CAP, nullptr);
}

std::optional<Response> get_screened(std::string_view url, std::chrono::milliseconds timeout,
                                     const HeadScreen& screen, std::size_t cap) {
    return exchange("GET", url, std::nullopt, {}, timeout, cap, &screen);
}

std::optional<std::string> get_text(std::string_view url) {
    const auto response = request("GET", url, std::nullopt, {}, 5000ms);
    if (!response || !in_range(response->status, 200, 399)) return std::nullopt;
    return text::utf8_lossy(response->body);
}

std::expected<Bytes, std::string> get_bytes(std::string_view url) {
    auto response = request("GET", url, std::nullopt, {}, 30000ms);
    if (!response) return std::unexpected("download failed");
    if (!in_range(response->status, 200, 299))
        return std::unexpected("HTTP " + std::to_string(response->status));
    return std::move(response->body);
}

std::optional<std::pair<Bytes, std::string>> get_typed(std::string_view url,
                                                       std::chrono::milliseconds timeout) {
    auto response = request("GET", url, std::nullopt, {}, timeout);
    if (!response || !in_range(response->status, 200, 299)) return std::nullopt;
    std::string type = response->header("content-type").value_or("application/octet-stream");
    return std::pair{std::move(response->body), std::move(type)};
}

std::optional<std::string> post_text(std::string_view url, std::string_view body,
                                     std::span<const std::string> headers,
                                     std::chrono::milliseconds timeout) {
    const auto response = request("POST", url, body, headers, timeout);
    if (!response || !in_range(response->status, 200, 299)) return std::nullopt;
    return text::utf8_lossy(response->body);
}

bool reachable(std::string_view url) {
    const auto response = request("GET", url, std::nullopt, {}, 2500ms);
    return response && in_range(response->status, 200, 399);
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0F]);
    }
    return out;
}

}  // namespace tavori_core::http
