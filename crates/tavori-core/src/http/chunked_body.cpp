#include "http/chunked_body.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "http/answer_rules.hpp"
#include "http/whole_answer.hpp"
#include "tavori_core/log.hpp"

namespace tavori_core::http {
namespace {

constexpr std::size_t kLargest = std::numeric_limits<std::size_t>::max();

}  // namespace

ChunkedBody::Step ChunkedBody::follow(Bytes& data, std::size_t cap) {
    for (;;) {
        if (data.size() < next_line_ + 2) return Step::More;
        const std::size_t crlf = find_crlf(data, std::max(next_line_, searched_));
        if (crlf == std::string_view::npos) {
            // A CR as the last byte may meet its LF in the next read.
            searched_ = data.size() - 1;
            return Step::More;
        }
        // The size line is in, so the chunk before it has all arrived.
        move_down(data, pending_start_, static_cast<std::size_t>(pending_size_));
        pending_size_ = 0;
        const auto size =
            chunk_size(text::as_chars(std::span(data).subspan(next_line_, crlf - next_line_)));
        if (!size) return Step::BadSizeLine;
        if (*size == 0) return Step::Final;
        const std::size_t start = crlf + 2;
        pending_start_ = start;
        pending_size_ = *size;
        // Past the cap, or too large for its closing two bytes to have a place at all.
        if (!fits_within(start, *size, cap) || *size > kLargest - 2 - start)
            return Step::TooLarge;
        next_line_ = searched_ = start + static_cast<std::size_t>(*size) + 2;
    }
}

void ChunkedBody::finish(Bytes& data) {
    if (pending_size_ > 0) {
        const std::size_t available = data.size() - pending_start_;
        if (pending_size_ > available) {
            log::get("tavori_core::http")
                .warn("http: chunked body truncated ({} of {} bytes)", available, pending_size_);
        }
        move_down(data, pending_start_,
                  static_cast<std::size_t>(std::min<std::uint64_t>(pending_size_, available)));
        pending_size_ = 0;
    }
    data.resize(written_);
}

void ChunkedBody::move_down(Bytes& data, std::size_t from, std::size_t count) {
    // Every chunk's framing is at least three bytes, so the decoded end always
    // stays behind the chunk it moves.
    if (count > 0) std::memmove(data.data() + written_, data.data() + from, count);
    written_ += count;
}

Bytes decode_chunked(std::span<const std::uint8_t> bytes) {
    Bytes out(bytes.begin(), bytes.end());
    ChunkedBody body(0);
    (void)body.follow(out, kLargest);
    body.finish(out);
    return out;
}

}  // namespace tavori_core::http
