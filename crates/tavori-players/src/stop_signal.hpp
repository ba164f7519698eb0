#pragma once
// The stop request of one polling thread. The thread waits on it between polls,
// so a removed player's thread wakes at once instead of waking every 100 ms to
// look at a flag.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavori_players::detail {

// Shared by the registry's slot and its polling thread, it lives until both are gone.
class StopSignal {
  public:
    // Sets the request and wakes the waiting thread; later waits return at once.
    void request() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

    bool requested() const {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

    // Waits up to `limit` on the steady clock; true when the stop was requested.
    bool wait_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return stopped_; });
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
};

}  // namespace tavori_players::detail
