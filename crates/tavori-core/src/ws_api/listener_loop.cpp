/*
 * LoopDoor lets other threads post work to the loop until it is closed. ListenerLoop counts
 * connection tasks, and once begin_farewell has run it stops the event loop when the count reaches
 * zero or the farewell timer fires, whichever comes first.
 */
#include "ws_api/listener_loop.hpp"

#include <boost/asio/post.hpp>
#include <utility>

namespace tavori_core::ws_api {

void LoopDoor::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (io_ != nullptr) boost::asio::post(*io_, std::move(work));
}

void LoopDoor::close() {
    std::lock_guard lock(mutex_);
    io_ = nullptr;
}

ListenerLoop::ListenerLoop(boost::asio::io_context& io, ServerShare share,
                           std::shared_ptr<ListenerSeat> seat)
    : io_(io),
      door_(std::make_shared<LoopDoor>(io)),
      share_(std::move(share)),
      seat_(std::move(seat)),
      farewell_(io) {}

std::uint64_t ListenerLoop::on_cancel(std::function<void()> on_cancel) {
    // The subscription holds the door, not the loop, so a signal fired after the loop ended
    // reaches a closed door and its work is dropped.
    return share_.cancel->subscribe(
        [door = door_, work = std::move(on_cancel)] { door->post(work); });
}

void ListenerLoop::listener_closed() {
    seat_->release();
}

void ListenerLoop::begin_farewell() {
    // Only the first call arms the timer.
    if (std::exchange(ending_, true)) return;
    farewell_.expires_after(kFarewellLimit);
    farewell_.async_wait([this](const boost::system::error_code& error) {
        if (!error) io_.stop();
    });
    end_if_idle();
}

void ListenerLoop::task_ended() {
    if (tasks_ > 0) --tasks_;
    end_if_idle();
}

void ListenerLoop::end_if_idle() {
    if (ending_ && tasks_ == 0) io_.stop();
}

}  // namespace tavori_core::ws_api
