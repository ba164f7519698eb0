#pragma once
// Follows an answer as its bytes arrive and says when it is complete. Interim
// (1xx) heads before it are passed over; then a 204 or 304 ends at its head,
// others at their declared Content-Length, at their final (0-size) chunk, or,
// declaring neither, only at the end of the stream. Each read's bytes are
// looked at once: the head is searched from where the last search stopped,
// and a chunked body is de-chunked as its size lines are found.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include "http/chunked_body.hpp"
#include "tavori_core/http.hpp"

namespace tavori_core::http {

class AnswerFraming {
  public:
    enum class Progress { More, Complete };

    // `cap`: the most bytes, head and body together, that the answer may hold.
    explicit AnswerFraming(std::size_t cap) : cap_(cap) {}

    // Looks at the bytes appended to `received` since the last call. Complete
    // when the declared end has arrived; bytes past a declared length are cut
    // off. TooLarge as soon as a declared length or chunk size takes the answer
    // past the cap; Malformed for a status that does not read, a 101 or two
    // lengths that disagree; ShortBody for a chunk size line that does not
    // read, after which no final chunk can come.
    std::expected<Progress, Cause> advance(Bytes& received);

    // The final head and status, with an empty body, once that head has arrived.
    const std::optional<Response>& head() const { return head_; }

    // The answer out of everything received: ShortBody when it declared an end
    // that did not arrive, Malformed without a complete head.
    std::expected<Response, Cause> finish(Bytes received) &&;

  private:
    enum class Body { Undeclared, Length, Chunked };

    std::expected<Progress, Cause> read_head(Bytes& received);
    std::expected<Progress, Cause> follow_length(Bytes& received);
    std::expected<Progress, Cause> follow_chunks(Bytes& received);

    std::size_t cap_;
    std::optional<Response> head_;
    std::size_t head_start_ = 0;  // after the interim (1xx) heads that came first
    std::size_t searched_ = 0;    // the head's end was looked for up to here
    std::size_t body_start_ = 0;  // after the head's empty line
    Body body_ = Body::Undeclared;
    std::size_t end_ = 0;                 // Length: where the body ends
    std::optional<ChunkedBody> chunked_;  // Chunked
    bool complete_ = false;
};

}  // namespace tavori_core::http
