#pragma once
// A server's cancellation signal, shared by its accept loops and connection
// tasks on their listener threads. Firing it (from any thread, once or more)
// calls every subscriber once; each subscriber hands the news to its own loop.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "tavori_core/ws_api.hpp"

namespace tavori_core::ws_api {

class CancelSignal {
  public:
    void fire();
    bool fired() const;

    // `on_fire` runs on the firing thread, or at once when the signal has
    // already fired. The id withdraws it.
    std::uint64_t subscribe(std::function<void()> on_fire);
    void unsubscribe(std::uint64_t id);

  private:
    mutable std::mutex mutex_;
    bool fired_ = false;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, std::function<void()>> subscribers_;
};

}  // namespace tavori_core::ws_api
