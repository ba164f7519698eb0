#pragma once
// What a connection's peer has taken of what we sent. A peer that sends
// requests and never reads keeps our answers in the kernel's send buffer,
// where no write of ours is ever seen to block; the server looks at each
// connection's unsent bytes (SIOCOUTQ) every kStallCheckInterval, only for
// connections that wrote since the last look or still had bytes unsent, and
// drops one whose peer has taken nothing for kStallLimit.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tavori_core::ws_api {

inline constexpr std::chrono::seconds kStallCheckInterval{5};
inline constexpr std::chrono::seconds kStallLimit{30};

// Lives on the server's thread; only that thread touches it.
class SendProgress {
  public:
    using Clock = std::chrono::steady_clock;

    // Bytes handed to the kernel by one write.
    void wrote(std::size_t bytes) { written_ += bytes; }

    // True when the next check must read the unsent bytes.
    bool needs_look() const { return written_ != written_at_look_ || unsent_at_look_ > 0; }

    // Takes the socket's unsent bytes as seen at `now`; true when bytes are
    // still unsent and the peer has taken none of ours for `limit`.
    bool stalled(std::uint64_t unsent, Clock::time_point now, Clock::duration limit);

  private:
    std::uint64_t written_ = 0;
    std::uint64_t written_at_look_ = 0;
    std::uint64_t unsent_at_look_ = 0;
    Clock::time_point taking_since_{};  // when the peer was last seen taking bytes
};

}  // namespace tavori_core::ws_api
