#include "ws_api/runtime.hpp"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <exception>

#include "tavori_core/thread.hpp"
#include "ws_api/accept_loop.hpp"

namespace tavori_core::ws_api {
namespace {

using boost::asio::ip::tcp;

// No exception may leave a coroutine: one that did would end the whole loop.
void ignore_exception(const std::exception_ptr&) {}

}  // namespace

Runtime::Runtime(EmitCallback emit, std::shared_ptr<Inner> inner)
    : emit_(std::move(emit)), inner_(std::move(inner)) {}

std::expected<void, std::string> Runtime::run(std::vector<Listener> listeners,
                                              std::uint16_t port) {
    for (auto& listener : listeners) {
        auto acceptor = std::make_unique<tcp::acceptor>(io_);
        boost::system::error_code error;
        acceptor->assign(listener.family == Family::V4 ? tcp::v4() : tcp::v6(),
                         listener.socket.fd(), error);
        // A listener the loop cannot take is closed; the server still runs.
        if (error) continue;
        listener.socket.release();
        acceptors_.push_back(std::move(acceptor));
    }
    open_listeners_ = acceptors_.size();
    for (auto& acceptor : acceptors_)
        boost::asio::co_spawn(io_, accept_loop(shared_from_this(), *acceptor), ignore_exception);
    // The thread ends when every coroutine has ended.
    auto started = thread::start_detached({.name = fmt::format("ws-api-accept-{}", port)},
                                          [self = shared_from_this()] { self->io_.run(); });
    // Without a thread no loop runs: the listeners close, and the caller reports the text.
    if (!started) acceptors_.clear();
    return started;
}

void Runtime::cancel() {
    boost::asio::post(io_, [self = shared_from_this()] { self->stop_now(); });
}

bool Runtime::wait_listeners_closed(std::chrono::milliseconds limit) {
    std::unique_lock lock(listeners_mutex_);
    return listeners_changed_.wait_for(lock, limit, [this] { return open_listeners_ == 0; });
}

void Runtime::discharge(tcp::socket& socket) {
    sockets_.erase(&socket);
    if (stopping_ && sockets_.empty()) farewell_.cancel();
}

void Runtime::stop_now() {
    if (std::exchange(stopping_, true)) return;
    for (auto& acceptor : acceptors_) {
        boost::system::error_code ignored;
        acceptor->close(ignored);
    }
    listener_closed();
    stop_.cancel();
    handshakes_.evict_all();
    if (sockets_.empty()) return;
    farewell_.expires_after(kFarewellLimit);
    farewell_.async_wait([this, self = shared_from_this()](boost::system::error_code error) {
        if (error) return;
        for (auto* socket : sockets_) {
            boost::system::error_code ignored;
            socket->close(ignored);
        }
    });
}

void Runtime::listener_closed() {
    {
        std::lock_guard lock(listeners_mutex_);
        open_listeners_ = 0;
    }
    listeners_changed_.notify_all();
}

}  // namespace tavori_core::ws_api
