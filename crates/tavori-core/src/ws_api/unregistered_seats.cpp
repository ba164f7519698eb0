/*
 * Keeps seats in a list whose order is the order of taking, so its front is the oldest. take
 * evicts the oldest seat marked may_go once kMaxUnregistered are held.
 */
#include "ws_api/unregistered_seats.hpp"

#include <algorithm>
#include <utility>

namespace tavori_core::ws_api {

std::optional<UnregisteredSeats::Seat> UnregisteredSeats::take(Evict evict, bool may_go) {
    if (held_.size() >= kMaxUnregistered) {
        const auto oldest = std::ranges::find_if(held_, &Holder::may_go);
        if (oldest == held_.end()) return std::nullopt;
        // The holder is moved out and erased before close runs, as Evict must not find or leave a
        // seat that is gone.
        Evict close = std::move(oldest->evict);
        held_.erase(oldest);
        close();
    }
    return held_.insert(held_.end(), Holder{.evict = std::move(evict), .may_go = may_go});
}

}  // namespace tavori_core::ws_api
