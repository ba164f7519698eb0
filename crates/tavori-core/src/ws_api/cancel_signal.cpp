/*
 * Subscribers live in a map by id under one mutex. `fire` swaps them out under the lock and calls
 * them after unlocking, so a subscriber may call `subscribe` or `unsubscribe` itself. `fired_`
 * makes every later `fire` a no-op.
 */
#include "ws_api/cancel_signal.hpp"

#include <utility>

namespace tavori_core::ws_api {

void CancelSignal::fire() {
    std::map<std::uint64_t, std::function<void()>> to_call;
    {
        std::lock_guard lock(mutex_);
        if (fired_) return;
        fired_ = true;
        to_call.swap(subscribers_);
    }
    // Calls run in id order, which is subscription order.
    for (auto& [id, on_fire] : to_call) on_fire();
}

bool CancelSignal::fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
}

std::uint64_t CancelSignal::subscribe(std::function<void()> on_fire) {
    std::unique_lock lock(mutex_);
    const auto id = next_id_++;
    if (fired_) {
        lock.unlock();
        // Called outside the lock, on the subscribing thread.
        on_fire();
        return id;
    }
    subscribers_.emplace(id, std::move(on_fire));
    return id;
}

void CancelSignal::unsubscribe(std::uint64_t id) {
    // Declared before the lock, so the removed callback and its captures are destroyed after the
    // mutex is released.
    std::function<void()> removed;
    std::lock_guard lock(mutex_);
    const auto it = subscribers_.find(id);
    if (it == subscribers_.end()) return;
    removed = std::move(it->second);
    subscribers_.erase(it);
}

}  // namespace tavori_core::ws_api
