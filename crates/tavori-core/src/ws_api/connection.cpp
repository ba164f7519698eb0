// One connection: handshake, registration, the client loop, and the goodbye.
//
// Everything runs on the server's one thread, so the connection's state needs
// no lock; other threads reach it only through its queue, whose wake-up is
// posted onto that thread, and through the server's cancellation.
//
// After the handshake two coroutines share the connection: the reader keeps
// one read of the socket outstanding and appends what arrives to the input,
// and the client loop takes frames off the input and texts off the queue.
// Whatever has news for the client loop fires its one wake signal; the loop
// fires the reader's when it took input or needs more. Wakes are posted.
//
// The connection stops one way: the server calls its `stop` once, which ends
// every wait of the connection that is not a send (a pass waiting for a send
// is not interrupted); the server's farewell time limit then closes what has
// not finished.
#include "ws_api/connection.hpp"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "ws_api/frames.hpp"
#include "ws_api/handshake.hpp"
#include "ws_api/inner.hpp"
#include "ws_api/outgoing.hpp"
#include "ws_api/requests.hpp"
#include "ws_api/runtime.hpp"
#include "ws_api/wake_signal.hpp"

namespace tavori_core::ws_api {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::awaitable;
using asio::ip::tcp;
using boost::system::error_code;
using namespace asio::experimental::awaitable_operators;

// One read of the socket takes at most this much.
constexpr std::size_t kReadChunk = 4096;
// The reader stops reading while this much input waits to be read as frames
// (more only while a longer frame is still incomplete), so a client whose
// requests are not taken is read no further: the kernel then slows it down.
constexpr std::size_t kInputHigh = 16384;
// The request head of the handshake (Beast's parser refuses a longer one).
constexpr std::size_t kHandshakeBufferLimit = 16384;
// After this many frames and texts, or this many of their bytes, the client
// loop gives the thread back, so one client that keeps frames coming (which
// need no answer, say) cannot hold up the others on the same thread.
constexpr std::size_t kItemsPerTurn = 16;
constexpr std::size_t kBytesPerTurn = 65536;

// The work done since the thread was last given back.
struct Turn {
    std::size_t items = 0;
    std::size_t bytes = 0;

    void count(std::size_t n) {
        ++items;
        bytes += n;
    }
    bool spent() const { return items >= kItemsPerTurn || bytes >= kBytesPerTurn; }
};

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(std::shared_ptr<Runtime> runtime, tcp::socket socket)
        : runtime_(std::move(runtime)),
          socket_(std::move(socket)),
          timer_(runtime_->io()),
          member_(runtime_->enlist(socket_, [this] { stop(); })) {
        error_code ignored;
        peer_ = socket_.remote_endpoint(ignored).address();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        // Also when a step threw: nothing may keep pointing at this connection.
        leave_seat();
        unregister();
        runtime_->discharge(member_);
    }

    awaitable<void> run() {
        const bool shaken = co_await handshake();
        if (!shaken) co_return;
        asio::co_spawn(runtime_->io(), read_all(shared_from_this()),
                       [](const std::exception_ptr&) {});
        // Sends are tried at once; only one that would block is waited for.
        error_code ignored;
        socket_.non_blocking(true, ignored);
        std::string close_payload;
        if (register_client()) {
            leave_seat();
            close_payload = co_await serve();
        } else if (seat_) {
            // Refused: it keeps its seat, and is owed its Close before it may go.
            runtime_->seats().set_may_go(*seat_, false);
        }
        co_await farewell(std::move(close_payload));
        finish();
    }

  private:
    // --- handshake and registration ---

    // Until it is registered, the connection holds a seat among the
    // unregistered ones.
    awaitable<bool> handshake() {
        if (!take_seat()) co_return false;
        timer_.expires_after(runtime_->handshake_limit());
        auto done = co_await (read_request_and_answer() || timer_.async_wait(use_result));
        // A stop after the answer went out still owes the peer its Close:
        // the client loop sees the stop first and says goodbye.
        co_return done.index() == 0 && std::get<0>(done);
    }

    // (Plain functions: g++ 12 miscompiles lambdas that capture `this` inside
    // a coroutine body.)

    // False when there is no room: the connection is closed.
    bool take_seat() {
        seat_ = runtime_->seats().take([this] {
            seat_.reset();
            close();
        });
        if (!seat_) close();
        return seat_.has_value();
    }

    void leave_seat() {
        if (seat_) runtime_->seats().leave(*std::exchange(seat_, std::nullopt));
    }

    awaitable<bool> read_request_and_answer() {
        boost::beast::flat_buffer buffer(kHandshakeBufferLimit);
        http::request_parser<http::empty_body> parser;
        auto [read_error, n] = co_await http::async_read(socket_, buffer, parser, use_result);
        if (read_error || stopped_) co_return false;
        const auto answer = handshake_answer(parser.get());
        if (!answer) co_return false;
        // From its answer on the peer is owed a Close, so a stop no longer
        // closes it: the answer's write may have reached the peer before its
        // completion runs here, and the stop may be run first.
        phase_ = Phase::Serving;
        auto [write_error, m] = co_await asio::async_write(socket_, asio::buffer(*answer), use_result);
        if (write_error) co_return false;
        // Frames the client sent right behind its request are already here.
        const auto rest = buffer.data();
        input_.assign(static_cast<const char*>(rest.data()), rest.size());
        co_return true;
    }

    // The limit check and the registration are one step under the clients lock.
    bool register_client() {
        auto& inner = *runtime_->inner();
        // Replies are queued on this thread and are looked at right there;
        // pushes from other threads are handed over to it.
        auto queue = OutgoingQueue::make([runtime = runtime_, weak = weak_from_this()] {
            asio::dispatch(runtime->io(), [weak] {
                if (auto self = weak.lock()) self->queue_changed();
            });
        });
        return inner.clients.with_locked([&](Clients& clients) {
            if (clients.size() >= kMaxClients) return false;
            const auto id = inner.next_id.fetch_add(1);
            clients.emplace(id, ClientHandle{.tx = std::move(queue.sender),
                                             .subscriptions = {},
                                             .set_times = {},
                                             .authenticated = false});
            id_ = id;
            queue_ = std::move(queue.receiver);
            return true;
        });
    }

    void unregister() {
        if (!id_) return;
        auto& inner = *runtime_->inner();
        inner.clients.with_locked([&](Clients& clients) { clients.erase(*id_); });
        id_.reset();
    }

    // --- the reader ---

    // Keeps one read outstanding until the connection ends; holds the
    // connection, whose buffer the read fills. After the goodbye has been
    // sent, what arrives is dropped.
    static awaitable<void> read_all(std::shared_ptr<Connection> self) {
        for (;;) {
            while (self->input_waits()) co_await self->room_.wait();
            auto [error, n] =
                co_await self->socket_.async_read_some(asio::buffer(self->chunk_), use_result);
            if (self->phase_ != Phase::Goodbye) self->input_.append(self->chunk_.data(), n);
            self->starved_ = false;
            if (error) self->read_ended_ = true;
            self->news_.fire();
            if (error) co_return;
        }
    }

    // The input holds enough for the client loop to go on with.
    bool input_waits() const {
        return phase_ != Phase::Goodbye && socket_.is_open() && input_.size() >= kInputHigh &&
               !starved_;
    }

    // The client loop took input, or needs more of it.
    void make_room() { room_.fire(); }

    // --- the client loop: one pass after the other ---

    // Each pass looks at the stop first, then at the next incoming frame, then
    // at the next queued text; while more than half of a queue bound waits, or
    // a refused auth waits for its turn, no frame is taken. Gives the payload
    // of the Close to send.
    awaitable<std::string> serve() {
        Turn turn;
        for (;;) {
            if (stopped_ || queue_.overflowed()) co_return std::string{};
            if (turn.spent()) {
                co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
                turn = {};
                continue;
            }
            if (held_auth_ && AuthPacing::Clock::now() >= held_auth_->answer_at) {
                timer_.cancel();
                handle_request(runtime_->emit(), runtime_->inner(), *id_,
                               std::exchange(held_auth_, std::nullopt)->message);
                turn.count(0);
                continue;
            }
            if (!held_auth_ && !queue_.high()) {
                const std::size_t before = input_.size();
                auto frame = reader_.next(input_);
                if (!frame) co_return std::string{};
                if (*frame) {
                    turn.count(before - input_.size());
                    make_room();
                    auto close = co_await serve_frame(**frame);
                    if (close) co_return std::move(*close);
                    continue;
                }
                if (read_ended_) co_return std::string{};
                if (!starved_) {
                    starved_ = true;
                    make_room();
                }
            }
            if (auto text = queue_.take()) {
                turn.count(text->size());
                const bool sent = co_await send(text_frame(*text));
                if (!sent) co_return std::string{};
                continue;
            }
            if (queue_.exhausted()) co_return std::string{};
            co_await news_.wait();
        }
    }

    // The Close payload to answer with when the client closed; else nothing.
    awaitable<std::optional<std::string>> serve_frame(Frame& frame) {
        switch (frame.kind) {
            case FrameKind::Text:
                if (auto message = read_request(frame.payload)) {
                    if (!hold_refused_auth(*message))
                        handle_request(runtime_->emit(), runtime_->inner(), *id_, *message);
                }
                break;
            case FrameKind::Ping:
                // A failure to send a Pong is ignored.
                co_await send(pong_frame(frame.payload));
                break;
            case FrameKind::Close:
                // The answering Close echoes the client's code and reason.
                co_return std::move(frame.payload);
            case FrameKind::Binary:
            case FrameKind::Pong:
                break;
        }
        co_return std::nullopt;
    }

    // A refused "auth" waits for its turn: the connection's later frames wait
    // behind it, while the loop sends the texts already queued. True when it
    // is held, to be answered by the loop.
    bool hold_refused_auth(json::Json& message) {
        if (!is_refused_auth(*runtime_->inner(), message)) return false;
        const auto now = AuthPacing::Clock::now();
        const auto answer_at = runtime_->auth_pacing().answer_failure_at(peer_, now);
        if (answer_at <= now) return false;
        held_auth_ = HeldAuth{.message = std::move(message), .answer_at = answer_at};
        wake_at(answer_at);
        return true;
    }

    // Fires the wake signal at `when` (unless the timer is set again first).
    void wake_at(asio::steady_timer::time_point when) {
        timer_.expires_at(when);
        timer_.async_wait([weak = weak_from_this()](error_code error) {
            if (auto self = weak.lock(); self && !error) self->news_.fire();
        });
    }

    // While a send is written, nothing else of this connection is served.
    // Each part the kernel takes is counted for the stall check.
    awaitable<bool> send(std::string frame) {
        std::string_view rest = frame;
        while (!rest.empty()) {
            error_code error;
            auto n = socket_.write_some(asio::buffer(rest.data(), rest.size()), error);
            if (error == asio::error::would_block)
                std::tie(error, n) = co_await socket_.async_write_some(
                    asio::buffer(rest.data(), rest.size()), use_result);
            member_->progress.wrote(n);
            if (error) co_return false;
            rest.remove_prefix(n);
        }
        co_return true;
    }

    // Called on the server's thread when a text was queued, the queue
    // overflowed or its last sender went. A client whose queue overflowed does
    // not read: it may be stalled in a send, so its socket is closed at once.
    void queue_changed() {
        if (queue_.overflowed()) close();
        news_.fire();
    }

    // --- the end ---

    // From the server, once: every wait but a send's ends. A connection whose
    // handshake is not yet answered is closed, as it owes its peer nothing.
    void stop() {
        stopped_ = true;
        if (phase_ == Phase::Handshake) close();
        news_.fire();
    }

    // Sends a Close frame (no status code, or the client's own echoed), then
    // lets the client close its side: closing first, with its Close reply
    // unread, would answer it with a reset. What it sends meanwhile is read
    // and dropped. Each step has at most kFarewellLimit.
    awaitable<void> farewell(std::string close_payload) {
        if (!socket_.is_open()) co_return;
        const auto frame = close_frame(close_payload);
        timer_.expires_after(kFarewellLimit);
        auto sent = co_await (asio::async_write(socket_, asio::buffer(frame), use_result) ||
                              timer_.async_wait(use_result));
        if (sent.index() != 0 || std::get<0>(std::get<0>(sent))) co_return;
        unregister();
        // From here on it holds a descriptor for its peer only: it may go for room.
        if (seat_) {
            runtime_->seats().set_may_go(*seat_, true);
        } else if (!take_seat()) {
            co_return;
        }
        queue_ = OutgoingReceiver{};
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        phase_ = Phase::Goodbye;
        input_.clear();
        make_room();
        timer_.expires_after(kFarewellLimit);
        while (!read_ended_ && socket_.is_open()) {
            auto woke = co_await (news_.wait() || timer_.async_wait(use_result));
            if (woke.index() != 0) co_return;
        }
    }

    // Lets the reader end, which lets the connection go.
    void finish() {
        unregister();
        close();
        make_room();
    }

    void close() {
        error_code ignored;
        socket_.close(ignored);
    }

    std::shared_ptr<Runtime> runtime_;
    tcp::socket socket_;
    asio::ip::address peer_;
    // The deadline of the phase: the handshake's, a held auth's answer, the farewell's.
    asio::steady_timer timer_;
    WakeSignal news_;  // for the client loop: input, the queue, the stop, the timer
    WakeSignal room_;  // for the paused reader: input taken or needed
    Runtime::MemberSeat member_;
    std::optional<UnregisteredSeats::Seat> seat_;  // while not registered

    std::array<char, kReadChunk> chunk_;  // filled by the outstanding read
    std::string input_;                   // received bytes not yet read as frames
    FrameReader reader_;
    bool read_ended_ = false;
    bool starved_ = false;  // the input holds no complete frame

    // Handshake, then serving (registered or refused), then the goodbye after
    // the Close went out, when what arrives is dropped.
    enum class Phase { Handshake, Serving, Goodbye };
    Phase phase_ = Phase::Handshake;
    bool stopped_ = false;  // the server stopped

    // A refused auth waiting for its turn.
    struct HeldAuth {
        json::Json message;
        AuthPacing::Clock::time_point answer_at;
    };
    std::optional<HeldAuth> held_auth_;

    std::optional<std::uint32_t> id_;
    OutgoingReceiver queue_;
};

}  // namespace

awaitable<void> serve_connection(std::shared_ptr<Runtime> runtime, tcp::socket socket) {
    auto connection = std::make_shared<Connection>(std::move(runtime), std::move(socket));
    co_await connection->run();
}

}  // namespace tavori_core::ws_api
