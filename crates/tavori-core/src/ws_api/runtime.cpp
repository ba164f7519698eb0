#include "ws_api/runtime.hpp"

#include <fmt/format.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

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
    {
        std::lock_guard lock(listeners_mutex_);
        for (auto& acceptor : acceptors_) listening_fds_.push_back(acceptor->native_handle());
    }
    for (auto& acceptor : acceptors_)
        boost::asio::co_spawn(io_, accept_loop(shared_from_this(), *acceptor), ignore_exception);
    arm_stall_check();
    // The thread ends when every coroutine has ended.
    auto started = thread::start_detached({.name = fmt::format("ws-api-accept-{}", port)},
                                          [self = shared_from_this()] { self->io_.run(); });
    // Without a thread no loop runs: the listeners close, and the caller reports the text.
    if (!started) close_listeners();
    return started;
}

void Runtime::cancel() {
    {
        // Linux refuses a new bind of the port while the old socket listens;
        // shut down, it stops listening at once, whatever its loop is doing.
        std::lock_guard lock(listeners_mutex_);
        for (const int fd : listening_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    boost::asio::post(io_, [self = shared_from_this()] { self->stop_now(); });
}

bool Runtime::wait_listeners_closed(std::chrono::milliseconds limit) {
    std::unique_lock lock(listeners_mutex_);
    return listeners_changed_.wait_for(lock, limit, [this] { return listening_fds_.empty(); });
}

Runtime::MemberSeat Runtime::enlist(tcp::socket& socket, std::function<void()> stop) {
    return members_.insert(members_.end(),
                           Member{.socket = &socket, .stop = std::move(stop), .progress = {}});
}

void Runtime::discharge(MemberSeat seat) {
    members_.erase(seat);
    if (stopping_ && members_.empty()) farewell_.cancel();
}

void Runtime::stop_now() {
    if (std::exchange(stopping_, true)) return;
    close_listeners();
    stop_.cancel();
    stall_check_.cancel();
    // Wakes are posted: no connection ends (and leaves the list) inside this walk.
    for (auto& member : members_) member.stop();
    if (members_.empty()) return;
    farewell_.expires_after(kFarewellLimit);
    farewell_.async_wait([this, self = shared_from_this()](boost::system::error_code error) {
        if (error) return;
        for (auto& member : members_) {
            boost::system::error_code ignored;
            member.socket->close(ignored);
        }
    });
}

void Runtime::close_listeners() {
    {
        std::lock_guard lock(listeners_mutex_);
        for (auto& acceptor : acceptors_) {
            boost::system::error_code ignored;
            acceptor->close(ignored);
        }
        listening_fds_.clear();
    }
    listeners_changed_.notify_all();
}

void Runtime::arm_stall_check() {
    stall_check_.expires_after(stall_check_every_);
    stall_check_.async_wait([this, self = shared_from_this()](boost::system::error_code error) {
        if (error || stopping_) return;
        drop_stalled();
        arm_stall_check();
    });
}

// Closed at once, without a Close frame (one could never be written), and
// stopped. Stops are posted wakes: no connection ends inside this walk.
void Runtime::drop_stalled() {
    const auto now = SendProgress::Clock::now();
    for (auto& member : members_) {
        if (!member.socket->is_open() || !member.progress.needs_look()) continue;
        int unsent = 0;
        if (::ioctl(member.socket->native_handle(), SIOCOUTQ, &unsent) != 0) continue;
        if (!member.progress.stalled(static_cast<std::uint64_t>(unsent), now, stall_limit_))
            continue;
        boost::system::error_code ignored;
        member.socket->close(ignored);
        member.stop();
    }
}

}  // namespace tavori_core::ws_api
