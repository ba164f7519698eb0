// The stop signal between the state and one receive thread: stopping the
// thread's event loop, and a notice that the thread closed its socket.
#include "udp/internal.hpp"

namespace tavori_core::udp {

void detail::StopChannel::request_stop() {
    stop.store(true, std::memory_order_release);
    io.stop();
}

void detail::StopChannel::mark_closed() {
    {
        std::lock_guard lock(mutex);
        closed = true;
    }
    changed.notify_all();
}

bool detail::StopChannel::wait_closed(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [this] { return closed; });
}

StopHandle::StopHandle(std::shared_ptr<detail::StopChannel> channel)
    : channel_(std::move(channel)) {}

StopHandle::~StopHandle() {
    if (channel_) channel_->request_stop();
}

StopHandle& StopHandle::operator=(StopHandle&& other) noexcept {
    if (this != &other) {
        if (channel_) channel_->request_stop();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

std::shared_ptr<detail::StopChannel> StopHandle::release() && {
    auto channel = std::move(channel_);
    if (channel) channel->request_stop();
    return channel;
}

StopReceiver::StopReceiver(std::shared_ptr<detail::StopChannel> channel)
    : channel_(std::move(channel)) {}

// The thread releases its end only after closing its socket.
StopReceiver::~StopReceiver() {
    if (channel_) channel_->mark_closed();
}

bool StopReceiver::stop_requested() const {
    return channel_->stop.load(std::memory_order_acquire);
}

std::pair<StopHandle, StopReceiver> stop_signal() {
    auto channel = std::make_shared<detail::StopChannel>();
    return {StopHandle(channel), StopReceiver(channel)};
}

}  // namespace tavori_core::udp
