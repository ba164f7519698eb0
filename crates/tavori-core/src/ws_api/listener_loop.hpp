#pragma once
// What the accept loop and the connection tasks of one listener thread share:
// that thread's single-threaded event loop, the server's references, and the
// bookkeeping that lets the thread end only after its connections said goodbye.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "tavori_core/ws_api.hpp"
#include "ws_api/cancel_signal.hpp"
#include "ws_api/inner.hpp"
#include "ws_api/open_listeners.hpp"

namespace tavori_core::ws_api {

// How long a stopping listener thread lets its connections send their Close
// frames: consoles reconnect faster after a clean close, and a client that
// never reads must not keep the old server alive.
inline constexpr std::chrono::milliseconds kFarewellLimit{1000};

// Hands work to the loop's thread from any thread, until the loop has ended.
class LoopDoor {
  public:
    explicit LoopDoor(boost::asio::io_context& io) : io_(&io) {}
    void post(std::function<void()> work);
    // After this, post does nothing: the event loop may be torn down.
    void close();

  private:
    std::mutex mutex_;
    boost::asio::io_context* io_;
};

// The server's references that every task of the loop carries.
struct ServerShare {
    EmitCallback emit;
    std::shared_ptr<Inner> inner;
    std::shared_ptr<CancelSignal> cancel;
};

// Lives on one listener thread; only that thread touches it.
class ListenerLoop {
  public:
    ListenerLoop(boost::asio::io_context& io, ServerShare share,
                 std::shared_ptr<ListenerSeat> seat);

    boost::asio::io_context& io() { return io_; }
    const std::shared_ptr<LoopDoor>& door() const { return door_; }
    const ServerShare& share() const { return share_; }

    // Runs `on_cancel` on this loop's thread when the server's signal fires.
    std::uint64_t on_cancel(std::function<void()> on_cancel);

    // The listening socket is closed: a restart may bind its port again.
    void listener_closed();

    // The accept loop saw the cancellation: the loop ends when its connection
    // tasks have ended, or after kFarewellLimit.
    void begin_farewell();
    void task_started() { ++tasks_; }
    void task_ended();

  private:
    void end_if_idle();

    boost::asio::io_context& io_;
    std::shared_ptr<LoopDoor> door_;
    ServerShare share_;
    std::shared_ptr<ListenerSeat> seat_;
    bool ending_ = false;
    std::size_t tasks_ = 0;
    boost::asio::steady_timer farewell_;
};

}  // namespace tavori_core::ws_api
