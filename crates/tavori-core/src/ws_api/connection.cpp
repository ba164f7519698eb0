// One connection: handshake, registration, the client loop, and the goodbye.
//
// Everything runs on the server's one thread, so the connection's state needs
// no lock; other threads reach it only through its queue, whose wake-up is
// posted onto that thread, and through the server's cancellation.
#include "ws_api/connection.hpp"

#include <array>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <optional>
#include <string>

#include "ws_api/frames.hpp"
#include "ws_api/handshake.hpp"
#include "ws_api/inner.hpp"
#include "ws_api/outgoing.hpp"
#include "ws_api/requests.hpp"
#include "ws_api/runtime.hpp"

namespace tavori_core::ws_api {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::awaitable;
using asio::ip::tcp;
using boost::system::error_code;
using namespace asio::experimental::awaitable_operators;

constexpr std::size_t kReadChunk = 8192;
// The request head of the handshake (Beast's parser refuses a longer one).
constexpr std::size_t kHandshakeBufferLimit = 16384;

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(std::shared_ptr<Runtime> runtime, tcp::socket socket)
        : runtime_(std::move(runtime)),
          socket_(std::move(socket)),
          timer_(runtime_->io()),
          wake_(runtime_->io(), asio::steady_timer::time_point::max()) {
        error_code ignored;
        peer_ = socket_.remote_endpoint(ignored).address();
        runtime_->enlist(socket_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        // Also when a step threw: nothing may keep pointing at this connection.
        if (seat_) runtime_->handshakes().leave(*seat_);
        unregister();
        runtime_->discharge(socket_);
    }

    awaitable<void> run() {
        const bool shaken = co_await handshake();
        if (!shaken) co_return;
        std::string close_payload;
        if (register_client()) close_payload = co_await serve();
        co_await farewell(std::move(close_payload));
    }

  private:
    // --- handshake and registration ---

    awaitable<bool> handshake() {
        take_handshake_seat();
        const bool done = co_await read_request_and_answer();
        leave_handshake_seat();
        co_return done && !runtime_->stopping();
    }

    // (Plain functions: g++ 12 miscompiles lambdas that capture `this` inside
    // a coroutine body.)
    void take_handshake_seat() {
        seat_ = runtime_->handshakes().take([this] {
            seat_.reset();
            close();
        });
        timer_.expires_after(runtime_->handshake_limit());
        timer_.async_wait([weak = weak_from_this()](error_code error) {
            if (auto self = weak.lock(); self && !error) self->close();
        });
    }

    void leave_handshake_seat() {
        timer_.cancel();
        if (seat_) runtime_->handshakes().leave(*std::exchange(seat_, std::nullopt));
    }

    awaitable<bool> read_request_and_answer() {
        boost::beast::flat_buffer buffer(kHandshakeBufferLimit);
        http::request_parser<http::empty_body> parser;
        auto [read_error, n] = co_await http::async_read(socket_, buffer, parser, use_result);
        if (read_error || runtime_->stopping()) co_return false;
        const auto answer = handshake_answer(parser.get());
        if (!answer) co_return false;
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
        auto queue = OutgoingQueue::make([runtime = runtime_, weak = weak_from_this()] {
            asio::post(runtime->io(), [weak] {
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

    // --- the client loop: one pass after the other ---

    // Each pass looks at the cancellation first, then at the next incoming
    // frame, then at the next queued text; while more than half of a queue
    // bound waits, no frame is taken. Gives the payload of the Close to send.
    awaitable<std::string> serve() {
        for (;;) {
            if (runtime_->stopping() || queue_.overflowed()) co_return std::string{};
            if (!queue_.high()) {
                auto frame = reader_.next(input_);
                if (!frame) co_return std::string{};
                if (*frame) {
                    auto close = co_await serve_frame(**frame);
                    if (close) co_return std::move(*close);
                    continue;
                }
                if (read_ended_) co_return std::string{};
                if (read_ready()) continue;
            }
            if (auto text = queue_.take()) {
                const bool sent = co_await send(text_frame(*text));
                if (!sent) co_return std::string{};
                continue;
            }
            if (queue_.exhausted()) co_return std::string{};
            co_await wait_for_news();
        }
    }

    // The Close payload to answer with when the client closed; else nothing.
    awaitable<std::optional<std::string>> serve_frame(Frame& frame) {
        switch (frame.kind) {
            case FrameKind::Text:
                if (const auto message = read_request(frame.payload)) {
                    co_await pace_refused_auth(*message);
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
    // behind it, while the texts already queued go out.
    awaitable<void> pace_refused_auth(const json::Json& message) {
        if (!is_refused_auth(*runtime_->inner(), message)) co_return;
        const auto answer_at =
            runtime_->auth_pacing().answer_failure_at(peer_, AuthPacing::Clock::now());
        timer_.expires_at(answer_at);
        while (AuthPacing::Clock::now() < answer_at && !runtime_->stopping() &&
               !queue_.overflowed()) {
            if (auto text = queue_.take()) {
                const bool sent = co_await send(text_frame(*text));
                if (!sent) co_return;
                continue;
            }
            wake_.expires_at(asio::steady_timer::time_point::max());
            co_await (timer_.async_wait(use_result) || wake_.async_wait(use_result) ||
                      runtime_->until_stopped());
        }
    }

    // Takes what the socket holds without waiting; true when anything changed.
    bool read_ready() {
        std::array<char, kReadChunk> chunk;
        error_code error;
        socket_.non_blocking(true, error);
        const auto n = socket_.read_some(asio::buffer(chunk), error);
        if (error == asio::error::would_block) return false;
        if (error) {
            read_ended_ = true;
            return true;
        }
        input_.append(chunk.data(), n);
        return true;
    }

    // The first of: bytes to read (unless the queue is high), the queue
    // changed, the server stops. Nothing is consumed by the wait itself.
    awaitable<void> wait_for_news() {
        wake_.expires_at(asio::steady_timer::time_point::max());
        if (queue_.high())
            co_await (wake_.async_wait(use_result) || runtime_->until_stopped());
        else
            co_await (socket_.async_wait(tcp::socket::wait_read, use_result) ||
                      wake_.async_wait(use_result) || runtime_->until_stopped());
    }

    // While a send is written, nothing else of this connection is served.
    awaitable<bool> send(std::string frame) {
        auto [error, n] = co_await asio::async_write(socket_, asio::buffer(frame), use_result);
        co_return !error;
    }

    // Called on the server's thread when a text was queued, the queue
    // overflowed or its last sender went. A client whose queue overflowed does
    // not read: it may be stalled in a send, so its socket is closed at once.
    void queue_changed() {
        if (queue_.overflowed()) close();
        wake_.cancel();
    }

    // --- the end ---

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
        queue_ = OutgoingReceiver{};
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        if (read_ended_) co_return;
        timer_.expires_after(kFarewellLimit);
        co_await (drain() || timer_.async_wait(use_result));
    }

    awaitable<void> drain() {
        std::array<char, 512> sink;
        for (;;) {
            auto [error, n] = co_await socket_.async_read_some(asio::buffer(sink), use_result);
            if (error) co_return;
        }
    }

    void close() {
        error_code ignored;
        socket_.close(ignored);
    }

    std::shared_ptr<Runtime> runtime_;
    tcp::socket socket_;
    asio::ip::address peer_;
    asio::steady_timer timer_;  // the handshake's deadline, an auth's pause, the farewell's
    asio::steady_timer wake_;   // cancelled when the queue changes
    std::optional<HandshakeSeats::Seat> seat_;

    std::string input_;  // received bytes not yet read as frames
    FrameReader reader_;
    bool read_ended_ = false;

    std::optional<std::uint32_t> id_;
    OutgoingReceiver queue_;
};

}  // namespace

awaitable<void> serve_connection(std::shared_ptr<Runtime> runtime, tcp::socket socket) {
    auto connection = std::make_shared<Connection>(std::move(runtime), std::move(socket));
    co_await connection->run();
}

}  // namespace tavori_core::ws_api
