#pragma once
// A chunked body followed as its bytes arrive and de-chunked in the same pass:
// each chunk's data moves down to the buffer's start, over the head and the
// framing before it, once the next size line shows where the chunk ends, so
// nothing is kept per chunk and the body is never walked a second time. The
// last chunk, whose end may not have come, is moved by `finish`.
#include <cstddef>
#include <cstdint>

#include "tavori_core/text.hpp"

namespace tavori_core::http {

class ChunkedBody {
  public:
    enum class Step {
        More,         // the final chunk has not come yet
        Final,        // the 0-size chunk arrived
        BadSizeLine,  // a size line that does not read: no final chunk can come
        TooLarge,     // a chunk size takes the answer past the cap
    };

    // The body starts at `start` in the received bytes; what comes before it
    // has been read already.
    explicit ChunkedBody(std::size_t start) : next_line_(start), searched_(start) {}

    // Looks at the bytes appended to `data` since the last call; `cap`: the
    // most bytes, from the answer's start, that the data may reach (a chunk
    // past it is still the last one `finish` moves). A size line is read only
    // while two bytes remain from its start; the two bytes after a chunk's
    // data are skipped whatever they are.
    Step follow(Bytes& data, std::size_t cap);

    // Moves the last chunk down as far as it arrived (warning when it ends
    // short of its size) and cuts `data` to the de-chunked body.
    void finish(Bytes& data);

  private:
    // Moves `count` bytes from `from` down to the decoded end.
    void move_down(Bytes& data, std::size_t from, std::size_t count);

    std::size_t next_line_;  // where the next size line starts
    std::size_t searched_;   // a CR LF was looked for up to here
    std::size_t written_ = 0;  // where the decoded body ends
    // The chunk whose size line was read last, until the next size line is found.
    std::size_t pending_start_ = 0;
    std::uint64_t pending_size_ = 0;
};

}  // namespace tavori_core::http
