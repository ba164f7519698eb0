// One connection: handshake, registration, the client loop, and the goodbye.
//
// Every callback runs on the listener thread's loop, so the connection's state
// needs no lock; other threads reach it only through its queue's wake-up and
// the cancellation signal, both of which post onto the loop.
#include "ws_api/connection.hpp"

#include <array>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <optional>
#include <string>

#include "ws_api/frames.hpp"
#include "ws_api/handshake.hpp"
#include "ws_api/outgoing.hpp"
#include "ws_api/requests.hpp"

namespace tavori_core::ws_api {
namespace {

namespace http = boost::beast::http;
using boost::asio::ip::tcp;
using boost::system::error_code;

constexpr std::size_t kReadChunk = 8192;
// The request head of the handshake (Beast's parser refuses a longer one).
constexpr std::size_t kHandshakeBufferLimit = 16384;

enum class AfterSend {
    next_pass,         // a Pong: a failure is ignored
    leave_on_failure,  // a queued text: a failure ends the client
};

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(tcp::socket stream, std::shared_ptr<ListenerLoop> loop)
        : stream_(std::move(stream)),
          loop_(std::move(loop)),
          handshake_buffer_(kHandshakeBufferLimit),
          send_limit_(loop_->io()) {
        loop_->task_started();
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Also when the event loop is torn down with the task still on it.
    ~Connection() {
        unregister();
        loop_->share().cancel->unsubscribe(cancel_subscription_);
        loop_->task_ended();
    }

    void start() {
        cancel_subscription_ = loop_->on_cancel([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->cancelled();
        });
        parser_.emplace();
        http::async_read(stream_, handshake_buffer_, *parser_,
                         [self = shared_from_this()](error_code error, std::size_t) {
                             self->request_read(error);
                         });
    }

  private:
    // --- handshake and registration ---

    void request_read(error_code error) {
        if (error || cancelled_) return end_now();
        auto answer = handshake_answer(parser_->get());
        parser_.reset();
        if (!answer) return end_now();
        sending_ = std::move(*answer);
        boost::asio::async_write(stream_, boost::asio::buffer(sending_),
                                 [self = shared_from_this()](error_code written, std::size_t) {
                                     self->handshake_written(written);
                                 });
    }

    void handshake_written(error_code error) {
        if (error || cancelled_) return end_now();
        // Frames the client sent right behind its request are already here.
        const auto rest = handshake_buffer_.data();
        input_.assign(static_cast<const char*>(rest.data()), rest.size());
        handshake_buffer_.clear();
        handshake_buffer_.shrink_to_fit();
        sending_.clear();
        sending_.shrink_to_fit();
        if (!register_client()) return leave({});
        serve();
    }

    // The limit check and the registration are one step under the clients lock.
    bool register_client() {
        auto& inner = *loop_->share().inner;
        auto queue = OutgoingQueue::make(
            [door = loop_->door(), weak = weak_from_this()] {
                door->post([weak] {
                    if (auto self = weak.lock()) self->queue_signalled();
                });
            });
        std::lock_guard lock(inner.clients_mutex);
        if (inner.clients.size() >= kMaxClients) return false;
        const auto id = inner.next_id.fetch_add(1);
        inner.clients.emplace(id, ClientHandle{.tx = std::move(queue.sender),
                                               .subscriptions = {},
                                               .set_times = {},
                                               .authenticated = false});
        id_ = id;
        queue_ = std::move(queue.receiver);
        return true;
    }

    void unregister() {
        if (!id_) return;
        auto& inner = *loop_->share().inner;
        std::lock_guard lock(inner.clients_mutex);
        inner.clients.erase(*id_);
        id_.reset();
    }

    // --- the client loop: one pass after the other ---

    // Each pass looks at the cancellation first, then at the next incoming
    // frame, then at the next queued text. While a send is being written,
    // nothing else of this connection is served.
    void serve() {
        if (!id_ || leaving_ || sending_now_) return;
        for (;;) {
            if (cancelled_ || queue_.overflowed()) return leave({});
            auto frame = reader_.next(input_);
            if (!frame) return leave({});
            if (*frame) {
                if (!serve_frame(**frame)) return;
                continue;
            }
            if (read_ended_) return leave({});
            read_more();
            if (auto text = queue_.take()) return send(text_frame(*text), AfterSend::leave_on_failure);
            if (queue_.exhausted()) return leave({});
            return;
        }
    }

    // False when the pass ended (a send started or the loop was left).
    bool serve_frame(Frame& frame) {
        switch (frame.kind) {
            case FrameKind::text:
                handle_incoming(loop_->share().emit, loop_->share().inner, *id_, frame.payload);
                return true;
            case FrameKind::ping:
                send(pong_frame(frame.payload), AfterSend::next_pass);
                return false;
            case FrameKind::close:
                // The answering Close echoes the client's code and reason.
                leave(frame.payload);
                return false;
            case FrameKind::binary:
            case FrameKind::pong:
                return true;
        }
        return true;
    }

    void read_more() {
        if (reading_now_ || read_ended_ || !stream_.is_open()) return;
        reading_now_ = true;
        stream_.async_read_some(boost::asio::buffer(chunk_),
                                [self = shared_from_this()](error_code error, std::size_t n) {
                                    self->reading_now_ = false;
                                    if (self->lingering_) return self->lingered(error);
                                    if (error)
                                        self->read_ended_ = true;
                                    else
                                        self->input_.append(self->chunk_.data(), n);
                                    self->serve();
                                });
    }

    void send(std::string frame, AfterSend after) {
        sending_ = std::move(frame);
        sending_now_ = true;
        boost::asio::async_write(stream_, boost::asio::buffer(sending_),
                                 [self = shared_from_this(), after](error_code error, std::size_t) {
                                     self->sent(error, after);
                                 });
    }

    void sent(error_code error, AfterSend after) {
        sending_now_ = false;
        sending_.clear();
        if (leaving_) return;
        if (error && after == AfterSend::leave_on_failure) return leave({});
        serve();
    }

    // --- signals from other threads, delivered on the loop ---

    void cancelled() {
        cancelled_ = true;
        // Not registered yet: nothing to say goodbye to.
        if (!id_ && !leaving_) return end_now();
        serve();
    }

    void queue_signalled() {
        // A client that stopped reading stalls its send; its socket is shut,
        // and no Close frame can be written any more.
        if (queue_.overflowed() && sending_now_ && !leaving_) {
            error_code ignored;
            stream_.close(ignored);
            return;
        }
        serve();
    }

    // --- the end ---

    // Sends a Close frame (no status code, or the client's own echoed), waits
    // for it at most kFarewellLimit, then lets the client close its side.
    void leave(std::string close_payload) {
        if (std::exchange(leaving_, true)) return;
        if (!stream_.is_open()) return end_now();
        sending_ = close_frame(close_payload);
        sending_now_ = true;
        arm_limit();
        boost::asio::async_write(stream_, boost::asio::buffer(sending_),
                                 [self = shared_from_this()](error_code error, std::size_t) {
                                     self->sending_now_ = false;
                                     if (error) return self->end_now();
                                     self->unregister();
                                     self->linger();
                                 });
    }

    // After our Close, the client closes the TCP connection: closing first,
    // with its Close reply still unread, would answer it with a reset. What
    // it sends meanwhile is read and dropped, for at most kFarewellLimit.
    void linger() {
        lingering_ = true;
        error_code ignored;
        stream_.shutdown(tcp::socket::shutdown_send, ignored);
        if (read_ended_) return end_now();
        arm_limit();
        read_more();
    }

    void lingered(error_code error) {
        if (!error) return read_more();
        end_now();
    }

    void arm_limit() {
        send_limit_.expires_after(kFarewellLimit);
        send_limit_.async_wait([self = shared_from_this()](error_code error) {
            if (error) return;
            error_code ignored;
            self->stream_.close(ignored);
        });
    }

    void end_now() {
        leaving_ = true;
        send_limit_.cancel();
        error_code ignored;
        stream_.close(ignored);
        unregister();
        queue_ = OutgoingReceiver{};
    }

    tcp::socket stream_;
    std::shared_ptr<ListenerLoop> loop_;
    std::uint64_t cancel_subscription_ = 0;

    boost::beast::flat_buffer handshake_buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;

    std::string input_;  // received bytes not yet read as frames
    std::array<char, kReadChunk> chunk_{};
    FrameReader reader_;

    std::optional<std::uint32_t> id_;
    OutgoingReceiver queue_;

    std::string sending_;  // the frame being written
    boost::asio::steady_timer send_limit_;

    bool reading_now_ = false;
    bool read_ended_ = false;
    bool sending_now_ = false;
    bool cancelled_ = false;
    bool leaving_ = false;
    bool lingering_ = false;
};

}  // namespace

void handle_client(tcp::socket stream, std::shared_ptr<ListenerLoop> loop) {
    std::make_shared<Connection>(std::move(stream), std::move(loop))->start();
}

}  // namespace tavori_core::ws_api
