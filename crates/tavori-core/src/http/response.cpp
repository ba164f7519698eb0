// Reading a received answer: head, status, header lookup and chunked bodies.
#include <algorithm>
#include <cstring>

#include "tavori_core/http.hpp"
#include "tavori_core/log.hpp"

namespace tavori_core::http {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

// Calls `fn` with each line of the text (split at LF, a CR before it removed).
template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!fn(line)) return;
        if (lf == std::string_view::npos) return;
        text.remove_prefix(lf + 1);
    }
}

std::optional<std::uint16_t> status_of(std::string_view head) {
    std::string_view line = head.substr(0, head.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto words = text::words(line);
    if (words.size() < 2) return std::nullopt;
    const auto code = text::parse_unsigned(words[1], 10, 65535);
    if (!code) return std::nullopt;
    return static_cast<std::uint16_t>(*code);
}

bool is_chunked(std::string_view head) {
    bool chunked = false;
    for_each_line(head, [&](std::string_view line) {
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            text::iequals_ascii(text::trim(line.substr(0, colon)), "transfer-encoding") &&
            text::ascii_lower(line.substr(colon + 1)).find("chunked") != std::string::npos) {
            chunked = true;
        }
        return !chunked;
    });
    return chunked;
}

// Position of the first CR LF at or after `from`, or npos.
std::size_t find_crlf(std::span<const std::uint8_t> data, std::size_t from) {
    while (from < data.size()) {
        const void* cr = std::memchr(data.data() + from, '\r', data.size() - from);
        if (cr == nullptr) return std::string_view::npos;
        const auto at =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - data.data());
        if (at + 1 < data.size() && data[at + 1] == '\n') return at;
        from = at + 1;
    }
    return std::string_view::npos;
}

std::optional<std::uint64_t> chunk_size(std::string_view size_line) {
    const std::string_view size_text = size_line.substr(0, size_line.find(';'));
    if (!text::is_utf8(size_text)) return std::nullopt;
    return text::parse_unsigned(text::trim(size_text), 16);
}

// The head and status of an answer whose head ends at `head_end`; empty body.
std::optional<Response> head_before(std::string_view all, std::size_t head_end) {
    Response response;
    response.head = text::utf8_lossy(all.substr(0, head_end));
    const auto status = status_of(response.head);
    if (!status) return std::nullopt;
    response.status = *status;
    return response;
}

// The Content-Length of the answer when it is one decimal number; any other
// value counts as no declared length.
std::optional<std::uint64_t> declared_length(const Response& response) {
    const auto value = response.header("content-length");
    if (!value || value->empty()) return std::nullopt;
    if (!std::ranges::all_of(*value, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return text::parse_unsigned(*value, 10);
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
    const std::string wanted = text::ascii_lower(name);
    std::optional<std::string> found;
    for_each_line(head, [&](std::string_view line) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return true;
        if (text::ascii_lower(text::trim(line.substr(0, colon))) != wanted) return true;
        found = std::string(text::trim(line.substr(colon + 1)));
        return false;
    });
    return found;
}

bool decode_chunked_in_place(Bytes& data, std::size_t from) {
    // Every chunk's framing is at least two bytes, so the write position always
    // stays behind the read position and the data can move down in place.
    std::size_t written = 0;
    std::size_t pos = std::min(from, data.size());
    const auto append = [&](std::size_t start, std::size_t count) {
        std::memmove(data.data() + written, data.data() + start, count);
        written += count;
    };
    bool final_chunk = false;
    while (data.size() - pos >= 2) {
        const std::size_t crlf = find_crlf(data, pos);
        if (crlf == std::string_view::npos) break;
        const auto size = chunk_size(text::as_chars(std::span(data).subspan(pos, crlf - pos)));
        if (!size) break;
        if (*size == 0) {
            final_chunk = true;
            break;
        }
        const std::size_t start = crlf + 2;
        const std::size_t available = data.size() - start;
        if (*size > available) {
            append(start, available);
            log::get("tavori_core::http")
                .warn("http: chunked body truncated ({} of {} bytes)", available, *size);
            break;
        }
        const auto count = static_cast<std::size_t>(*size);
        append(start, count);
        pos = start + count + 2;
        if (pos > data.size()) break;
    }
    data.resize(written);
    return final_chunk;
}

Bytes decode_chunked(std::span<const std::uint8_t> bytes) {
    Bytes out(bytes.begin(), bytes.end());
    decode_chunked_in_place(out, 0);
    return out;
}

bool head_complete(std::span<const std::uint8_t> received, std::size_t from) {
    return text::as_chars(received).find(kHeadEnd, from) != std::string_view::npos;
}

std::optional<Response> parse_head(std::span<const std::uint8_t> received) {
    const std::string_view all = text::as_chars(received);
    const std::size_t head_end = all.find(kHeadEnd);
    if (head_end == std::string_view::npos) return std::nullopt;
    return head_before(all, head_end);
}

std::expected<Response, Cause> parse_response(Bytes received) {
    const std::size_t head_end = text::as_chars(received).find(kHeadEnd);
    if (head_end == std::string_view::npos) return std::unexpected(Cause::Malformed);
    auto parsed = head_before(text::as_chars(received), head_end);
    if (!parsed) return std::unexpected(Cause::Malformed);
    Response response = std::move(*parsed);
    // The body takes over the received buffer: no second copy of up to 128 MiB.
    const std::size_t body_start = head_end + kHeadEnd.size();
    if (is_chunked(response.head)) {
        if (!decode_chunked_in_place(received, body_start))
            return std::unexpected(Cause::ShortBody);
    } else {
        received.erase(received.begin(),
                       received.begin() + static_cast<std::ptrdiff_t>(body_start));
        const auto declared = declared_length(response);
        if (declared && received.size() < *declared) return std::unexpected(Cause::ShortBody);
    }
    response.body = std::move(received);
    return response;
}

}  // namespace tavori_core::http
