#include "ws_api/accept_loop.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "ws_api/connection.hpp"

namespace tavori_core::ws_api {
namespace {

using boost::asio::ip::tcp;
using boost::system::error_code;

class AcceptLoop : public std::enable_shared_from_this<AcceptLoop> {
  public:
    explicit AcceptLoop(std::shared_ptr<ListenerLoop> loop)
        : loop_(std::move(loop)), acceptor_(loop_->io()), pause_(loop_->io()) {}

    // False when the listener cannot be registered with the event loop.
    bool take(ListenerSocket& listener, Family family) {
        error_code error;
        acceptor_.assign(family == Family::v4 ? tcp::v4() : tcp::v6(), listener.fd(), error);
        if (error) return false;
        listener.release();
        return true;
    }

    void run() {
        loop_->on_cancel([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->cancel();
        });
        accept_next();
    }

  private:
    void accept_next() {
        acceptor_.async_accept([self = shared_from_this()](error_code error, tcp::socket socket) {
            self->accepted(error, std::move(socket));
        });
    }

    // The cancellation is looked at before the new connection.
    void accepted(error_code error, tcp::socket socket) {
        if (cancelled_) return;
        if (!error) {
            handle_client(std::move(socket), loop_);
            accept_next();
            return;
        }
        pause_.expires_after(kAcceptErrorPause);
        pause_.async_wait([self = shared_from_this()](error_code waited) {
            if (!waited && !self->cancelled_) self->accept_next();
        });
    }

    void cancel() {
        if (std::exchange(cancelled_, true)) return;
        error_code ignored;
        acceptor_.close(ignored);
        pause_.cancel();
        loop_->listener_closed();
        loop_->begin_farewell();
    }

    std::shared_ptr<ListenerLoop> loop_;
    tcp::acceptor acceptor_;
    boost::asio::steady_timer pause_;
    bool cancelled_ = false;
};

}  // namespace

void accept_loop(ListenerSocket listener, Family family, std::shared_ptr<ListenerLoop> loop) {
    auto accept = std::make_shared<AcceptLoop>(std::move(loop));
    // A listener the loop cannot take is closed here; the server still counts as running.
    if (!accept->take(listener, family)) return;
    accept->run();
}

}  // namespace tavori_core::ws_api
