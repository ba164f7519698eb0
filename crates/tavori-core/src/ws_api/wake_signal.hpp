#pragma once
// A connection's one wake-up: whoever has news for a waiting coroutine (bytes
// read, a text queued, the server stopping) fires it. The waiter looks at
// everything before it waits, on the same thread, so a firing while nobody
// waits has nothing to tell and is dropped; one that wakes the waiter makes
// it look at everything again.
//
// The waiter's resumption is posted to its executor, never run inside `fire`:
// a firer may be walking a list the waiter leaves when it ends (the server's
// stop walks its connections), and a waiter resumed in the middle of that walk
// would pull the node from under it. On the loop's own thread the post is a
// push onto the thread's queue, without a system call.
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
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
        boost::asio::post(std::move(waiter));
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
