#pragma once
// A connection's one wake-up: whoever has news for a waiting coroutine (bytes
// read, a text queued, the server stopping) fires it. The waiter looks at
// everything before it waits, on the same thread, so a firing while nobody
// waits has nothing to tell and is dropped; one that wakes the waiter makes
// it look at everything again.
//
// The waiter is resumed right inside `fire`, without a trip through the
// loop's queue, so `fire` is called only where the waiter may run at once:
// from the reader, a timer, the queue's posted wake-up and the server's stop.
// (A reply the client loop queues fires it while the loop itself runs.)
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <utility>

namespace tavori_core::ws_api {

// Lives on the server's thread; only that thread touches it.
class WakeSignal {
  public:
    void fire() {
        if (!waiter_) return;
        Waiter waiter = std::move(*waiter_);
        waiter_.reset();
        std::move(waiter)();
    }

    boost::asio::awaitable<void> wait() {
        return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
            [this](Waiter waiter) { waiter_.emplace(std::move(waiter)); },
            boost::asio::use_awaitable);
    }

  private:
    using Waiter = boost::asio::async_result<boost::asio::use_awaitable_t<>, void()>::handler_type;

    std::optional<Waiter> waiter_;
};

}  // namespace tavori_core::ws_api
