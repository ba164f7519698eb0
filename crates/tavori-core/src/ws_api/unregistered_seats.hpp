#pragma once
// The connections that are not registered clients, oldest first: those in
// their handshake, and those saying goodbye (refused, or ended) while they wait
// for the peer to close. A peer that opens connections and never completes or
// closes them must not hold descriptors without end: beyond kMaxUnregistered,
// the oldest that may go is closed to make room. One whose Close frame is not
// yet with the kernel may not go: its peer is owed that Close.
#include <cstddef>
#include <functional>
#include <list>
#include <optional>

namespace tavori_core::ws_api {

inline constexpr std::size_t kMaxUnregistered = 64;

// Lives on the server's thread; only that thread touches it.
class UnregisteredSeats {
  public:
    // Closes the connection; it must not call `leave` (its seat is gone).
    using Evict = std::function<void()>;
    struct Holder {
        Evict evict;
        bool may_go;  // may be closed for room
    };
    using Seat = std::list<Holder>::iterator;

    // A seat for a newcomer. When every seat is taken, the oldest that may go is
    // evicted; when none may, there is no seat and the newcomer is closed.
    std::optional<Seat> take(Evict evict, bool may_go = true);
    void set_may_go(Seat seat, bool may_go) { seat->may_go = may_go; }
    // Registered, or ended, while the seat was held.
    void leave(Seat seat) { held_.erase(seat); }

    std::size_t held() const { return held_.size(); }

  private:
    std::list<Holder> held_;
};

}  // namespace tavori_core::ws_api
