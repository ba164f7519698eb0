#pragma once
// Reading an answer that is already all in memory, as tests, fuzz targets and
// benchmarks hand it over; requests follow their answers as they arrive
// (answer_framing.hpp) and read them with the same rules.
#include <cstdint>
#include <expected>
#include <span>

#include "tavori_core/http.hpp"

namespace tavori_core::http {

// Tolerant de-chunking: stops at the first malformed size line, keeps what it
// decoded, and warns "http: chunked body truncated ({} of {} bytes)" when the
// last chunk ends short.
Bytes decode_chunked(std::span<const std::uint8_t> bytes);

// Splits received bytes into head, status and (de-chunked) body, the body cut
// at its Content-Length (one decimal number; chunked coding wins over it),
// interim (1xx) heads passed over. Malformed when the head is incomplete, the
// status does not read, is a 101, or two Content-Length lines disagree;
// ShortBody when the body ends before its Content-Length or its final chunk.
std::expected<Response, Cause> parse_response(Bytes received);

}  // namespace tavori_core::http
