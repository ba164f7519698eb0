// Reading a received answer: head, status, header lookup, declared lengths and
// chunk size lines.
#include <algorithm>
#include <cstring>
#include <limits>

#include "http/answer_framing.hpp"
#include "http/answer_rules.hpp"
#include "http/whole_answer.hpp"
#include "tavori_core/http.hpp"

namespace tavori_core::http {
namespace {

// Calls `fn` with each line of the text (split at LF, a CR before it removed).
template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
    // Stops as soon as `fn` returns false. A last piece without an LF is still passed, and an
    // empty line between two LFs is passed as an empty view. For example, "a\r\n\nb" gives "a",
    // "", "b".
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!fn(line)) return;
        if (lf == std::string_view::npos) return;
        text.remove_prefix(lf + 1);
    }
}

// The trimmed value of a header line named `name` (ASCII lower case), if it is one.
std::optional<std::string_view> value_if_named(std::string_view line, std::string_view name) {
    // The first colon splits the name from the value, and the name is trimmed and matched without
    // regard to ASCII case. For example, " Content-Length : 5 " with "content-length" gives "5".
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (!text::iequals_ascii(text::trim(line.substr(0, colon)), name)) return std::nullopt;
    return text::trim(line.substr(colon + 1));
}

// One decimal number, saturated at the largest 64-bit one; nothing otherwise.
std::optional<std::uint64_t> decimal_length(std::string_view value) {
    // Only digits pass, so "+5", "5x" or "0x5" give nothing. A digit string the parser rejects,
    // such as one past 2^64 - 1, becomes the maximum.
    if (value.empty() || !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return text::parse_unsigned(value, 10).value_or(std::numeric_limits<std::uint64_t>::max());
}

}  // namespace

// Only the first line is read, and its second word must be a decimal number of at most 65535, so
// the cast never wraps. For example, "HTTP/1.1 204 No Content" gives 204, while "HTTP/1.1" alone
// gives nothing.
std::optional<std::uint16_t> status_of(std::string_view head) {
    std::string_view line = head.substr(0, head.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto words = text::words(line);
    if (words.size() < 2) return std::nullopt;
    const auto code = text::parse_unsigned(words[1], 10, 65535);
    if (!code) return std::nullopt;
    return static_cast<std::uint16_t>(*code);
}

// The value is searched for "chunked" anywhere in it, in any case, so "gzip, Chunked" counts. The
// scan stops at the first match.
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

// Nothing when no Content-Length line exists. Otherwise the first line's reading is the answer,
// and each later line must agree with it.
std::expected<std::optional<std::uint64_t>, Cause> declared_length(std::string_view head) {
    std::optional<std::optional<std::uint64_t>> first;  // the first line's reading
    std::optional<std::string_view> first_text;
    bool disagree = false;
    for_each_line(head, [&](std::string_view line) {
        const auto value = value_if_named(line, "content-length");
        if (!value) return true;
        const auto length = decimal_length(*value);
        if (!first) {
            first = length;
            first_text = *value;
            return true;
        }
        // Numbers compare by value ("010" is 10), other texts as they stand.
        disagree = length || *first ? length != *first : *value != *first_text;
        return !disagree;
    });
    if (disagree) return std::unexpected(Cause::Malformed);
    // A lone value that is not a number also gives nothing here, not an error.
    return first.value_or(std::nullopt);
}

// `memchr` jumps from CR to CR. A CR that is the last byte, or not followed by LF, is passed over
// and the search resumes after it. The result is the CR's position, or npos.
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

// Chunk extensions after ';' are dropped and the rest is read as hex after trimming. For example,
// "1a;name=x" gives 26.
std::optional<std::uint64_t> chunk_size(std::string_view size_line) {
    const std::string_view size_text = size_line.substr(0, size_line.find(';'));
    if (!text::is_utf8(size_text)) return std::nullopt;
    return text::parse_unsigned(text::trim(size_text), 16);
}

// The first line with the name wins. The callback's false return stops the scan there, and the
// value is copied out of the head.
std::optional<std::string> Response::header(std::string_view name) const {
    std::optional<std::string> found;
    for_each_line(head, [&](std::string_view line) {
        const auto value = value_if_named(line, name);
        if (value) found = std::string(*value);
        return !value;
    });
    return found;
}

std::expected<Response, Cause> parse_response(Bytes received) {
    // An unbounded cap means the whole buffer is framed as one arrival. Any framing error is
    // returned before `finish` is reached.
    AnswerFraming framing(std::numeric_limits<std::size_t>::max());
    const auto progress = framing.advance(received);
    if (!progress) return std::unexpected(progress.error());
    return std::move(framing).finish(std::move(received));
}

}  // namespace tavori_core::http
