#pragma once
// One running server: its listeners and connections are coroutines on one
// single-threaded event loop, run by one thread named "ws-api-accept-{port}".
// Cancelling it is the one way to stop them all.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavori_core/ws_api.hpp"
#include "ws_api/auth_pacing.hpp"
#include "ws_api/handshake.hpp"
#include "ws_api/listener_socket.hpp"
#include "ws_api/send_progress.hpp"
#include "ws_api/unregistered_seats.hpp"

namespace tavori_core::ws_api {

// How long a stopping server lets its connections exchange Close frames: a
// clean close lets consoles reconnect sooner, and a client that never reads
// must not keep the old server alive.
inline constexpr std::chrono::milliseconds kFarewellLimit{1000};

// Awaiting an operation gives its error as a value instead of throwing.
inline constexpr auto use_result = boost::asio::as_tuple(boost::asio::use_awaitable);

class Runtime : public std::enable_shared_from_this<Runtime> {
  public:
    Runtime(EmitCallback emit, std::shared_ptr<Inner> inner);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Starts the thread with an accept loop on each listener. The system's
    // text when the thread cannot be started (the listeners then close).
    std::expected<void, std::string> run(std::vector<Listener> listeners, std::uint16_t port);

    // From any thread, once or more; returns at once. The listening sockets
    // are shut down here, which frees the port for a new server at once and
    // wakes their accept loops; those close them on the server's thread.
    // Every connection says goodbye, for at most kFarewellLimit.
    void cancel();

    // True when every listener closed within `limit`: only then can a new
    // server bind the port (Linux refuses it while the old one listens).
    bool wait_listeners_closed(std::chrono::milliseconds limit);

    // --- on the server's thread only ---

    boost::asio::io_context& io() { return io_; }
    const EmitCallback& emit() const { return emit_; }
    const std::shared_ptr<Inner>& inner() const { return inner_; }
    UnregisteredSeats& seats() { return seats_; }
    std::chrono::milliseconds handshake_limit() const { return handshake_limit_; }
    // Tests shorten the handshake's deadline; before `run` only.
    void set_handshake_limit(std::chrono::milliseconds limit) { handshake_limit_ = limit; }
    // Tests shorten the stall check's period and limit; before `run` only.
    void set_stall_limits(std::chrono::milliseconds every, std::chrono::milliseconds limit) {
        stall_check_every_ = every;
        stall_limit_ = limit;
    }
    AuthPacing& auth_pacing() { return auth_pacing_; }
    // Tests lengthen the pace between refusals; before `run` only.
    void set_refusal_interval(std::chrono::milliseconds interval) {
        auth_pacing_ = AuthPacing(kMaxPacedPeers, interval);
    }

    bool stopping() const { return stopping_; }
    // Completes when the server stops; only to be awaited while not stopping.
    auto until_stopped() { return stop_.async_wait(use_result); }

    // A connection as the server sees it: stopped once when the server stops,
    // its socket watched for a stalled peer and closed when the farewell time
    // is over. Its `stop` never ends it at once (wakes are posted).
    struct Member {
        boost::asio::ip::tcp::socket* socket;
        std::function<void()> stop;
        SendProgress progress;
    };
    using MemberSeat = std::list<Member>::iterator;
    MemberSeat enlist(boost::asio::ip::tcp::socket& socket, std::function<void()> stop);
    void discharge(MemberSeat seat);

  private:
    void stop_now();
    void close_listeners();
    void arm_stall_check();
    void drop_stalled();

    boost::asio::io_context io_{1};
    EmitCallback emit_;
    std::shared_ptr<Inner> inner_;

    boost::asio::steady_timer stop_{io_, boost::asio::steady_timer::time_point::max()};
    boost::asio::steady_timer farewell_{io_};
    boost::asio::steady_timer stall_check_{io_};
    bool stopping_ = false;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
    std::list<Member> members_;
    UnregisteredSeats seats_;
    std::chrono::milliseconds handshake_limit_ = kHandshakeLimit;
    std::chrono::milliseconds stall_check_every_ = kStallCheckInterval;
    std::chrono::milliseconds stall_limit_ = kStallLimit;
    AuthPacing auth_pacing_;

    // The listening descriptors, for the stopping thread's shutdown; emptied
    // (under the lock) when the server's thread closes them, so that a
    // descriptor number the system has given out again is never shut down.
    std::mutex listeners_mutex_;
    std::condition_variable listeners_changed_;
    std::vector<int> listening_fds_;
};

}  // namespace tavori_core::ws_api
