#pragma once
// A connection's one wake-up: whoever has news for a waiting coroutine (bytes
// read, a text queued, the server stopping) fires it. Firings while nobody
// waits are kept as one, so a wait returns at once after any firing since the
// last wait; the waiter then looks at everything again.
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

    void fire() { (void)channel_.try_send(boost::system::error_code{}); }

    boost::asio::awaitable<void> wait() { (void)co_await channel_.async_receive(use_result); }

  private:
    boost::asio::experimental::channel<void(boost::system::error_code)> channel_;
};

}  // namespace tavori_core::ws_api
