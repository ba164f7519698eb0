/*
 * Seats are list nodes, whose iterators stay valid while other nodes are erased, so take can hand
 * one back for leave; evict_all empties the list before it runs any callback.
 */
#include "ws_api/handshake_seats.hpp"

#include <utility>

namespace tavori_core::ws_api {

HandshakeSeats::Seat HandshakeSeats::take(Evict evict) {
    if (waiting_.size() >= kMaxHandshakes) {
        Evict oldest = std::move(waiting_.front());
        waiting_.pop_front();
        oldest();
    }
    return waiting_.insert(waiting_.end(), std::move(evict));
}

void HandshakeSeats::evict_all() {
    auto evicted = std::move(waiting_);
    waiting_.clear();
    for (auto& evict : evicted) evict();
}

}  // namespace tavori_core::ws_api
