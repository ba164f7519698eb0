#pragma once
// A connection's one wake-up: whoever has news for a waiting coroutine (bytes
// read, a text queued, the server stopping) fires it. The waiter looks at
// everything before it waits, on the same thread, so a firing while nobody
// waits has nothing to tell and is dropped; one that wakes the waiter makes
// it look at everything again.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/system/error_code.hpp>

#include "ws_api/runtime.hpp"

namespace tavori_core::ws_api {

// Lives on the server's thread; only that thread touches it.
class WakeSignal {
  public:
    explicit WakeSignal(const boost::asio::any_io_executor& executor) : channel_(executor, 1) {}

    void fire() {
        if (waiting_ && channel_.try_send(boost::system::error_code{})) waiting_ = false;
    }

    boost::asio::awaitable<void> wait() {
        waiting_ = true;
        (void)co_await channel_.async_receive(use_result);
        waiting_ = false;
    }

  private:
    boost::asio::experimental::channel<void(boost::system::error_code)> channel_;
    bool waiting_ = false;
};

}  // namespace tavori_core::ws_api
