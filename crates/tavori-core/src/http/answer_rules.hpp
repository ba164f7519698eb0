#pragma once
// The rules by which a received answer is read, shared by the reader that
// follows an answer as it arrives and by the one that splits it at the end.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "tavori_core/http.hpp"

namespace tavori_core::http {

// The empty line that ends the head.
inline constexpr std::string_view kHeadEnd = "\r\n\r\n";

// The status code of the head's first line, when its second word reads.
std::optional<std::uint16_t> status_of(std::string_view head);

// True when a Transfer-Encoding line names "chunked" (in any case).
bool is_chunked(std::string_view head);

// The length the head declares. Nothing when it declares none: no
// Content-Length line, or a value that is not one decimal number ("10, 10",
// "+10"). A number too large for 64 bits reads as the largest one. Malformed
// when two Content-Length lines disagree; equal lines count as one.
std::expected<std::optional<std::uint64_t>, Cause> declared_length(std::string_view head);

// Position of the first CR LF at or after `from`, or npos.
std::size_t find_crlf(std::span<const std::uint8_t> data, std::size_t from);

// The size a chunk's size line gives (hexadecimal, extensions ignored).
std::optional<std::uint64_t> chunk_size(std::string_view size_line);

// True when `size` bytes from `start` on stay within the first `cap` bytes of
// the answer: the check of a declared length and of each chunk's size.
inline bool fits_within(std::size_t start, std::uint64_t size, std::size_t cap) {
    return start <= cap && size <= cap - start;
}

}  // namespace tavori_core::http
