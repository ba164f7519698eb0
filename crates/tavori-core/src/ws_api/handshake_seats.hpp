#pragma once
// The connections that have not finished their WebSocket handshake, oldest
// first. A peer that opens connections and never completes them must not hold
// descriptors without end: each has kHandshakeLimit from its accept, and
// beyond kMaxHandshakes waiting, the oldest is closed to make room.
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>

namespace tavori_core::ws_api {

// From the accept to the sent answer; bytes received do not renew it.
inline constexpr std::chrono::seconds kHandshakeLimit{10};
inline constexpr std::size_t kMaxHandshakes = 64;

// Lives on the server's thread; only that thread touches it.
class HandshakeSeats {
  public:
    // Closes the connection; it must not call `leave` (its seat is gone).
    using Evict = std::function<void()>;
    using Seat = std::list<Evict>::iterator;

    // A seat for a newcomer; when every seat is taken, the oldest is evicted.
    Seat take(Evict evict);
    // The handshake ended (done or failed) while the seat was held.
    void leave(Seat seat) { waiting_.erase(seat); }
    // The server stops: every connection still in its handshake is closed.
    void evict_all();

  private:
    std::list<Evict> waiting_;
};

}  // namespace tavori_core::ws_api
