/*
 * Keeps a mutex-guarded count of open listeners with a condition variable. Each ListenerSeat adds
 * one when made and removes it once, and wait_all_closed blocks until the count is zero or the
 * limit passes.
 */
#include "ws_api/open_listeners.hpp"

#include <utility>

namespace tavori_core::ws_api {

void OpenListeners::opened() {
    std::lock_guard lock(mutex_);
    ++open_;
}

void OpenListeners::closed() {
    {
        std::lock_guard lock(mutex_);
        if (open_ > 0) --open_;
    }
    changed_.notify_all();
}

bool OpenListeners::wait_all_closed(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return open_ == 0; });
}

ListenerSeat::ListenerSeat(std::shared_ptr<OpenListeners> listeners)
    : listeners_(std::move(listeners)) {
    listeners_->opened();
}

void ListenerSeat::release() {
    // The atomic exchange makes a second release, from the destructor or another thread, do
    // nothing.
    if (held_.exchange(false)) listeners_->closed();
}

}  // namespace tavori_core::ws_api
