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
//
// A wait can be cancelled, so that it can stand beside a deadline in
// `co_await (signal.wait() || timer.async_wait(...))`: cancelled, it ends as a
// firing does.
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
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
        auto slot = boost::asio::get_associated_cancellation_slot(*waiter_);
        if (slot.is_connected()) slot.clear();
        resume();
    }

    boost::asio::awaitable<void> wait() {
        return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
            [this](Waiter waiter) {
                auto slot = boost::asio::get_associated_cancellation_slot(waiter);
                if (slot.is_connected())
                    slot.assign([this](boost::asio::cancellation_type) { resume(); });
                waiter_.emplace(std::move(waiter));
            },
            boost::asio::use_awaitable);
    }

  private:
    void resume() {
        if (!waiter_) return;
        Waiter waiter = std::move(*waiter_);
        waiter_.reset();
        boost::asio::post(std::move(waiter));
    }

    using Waiter = boost::asio::async_result<boost::asio::use_awaitable_t<>, void()>::handler_type;

    std::optional<Waiter> waiter_;
};

}  // namespace tavori_core::ws_api
