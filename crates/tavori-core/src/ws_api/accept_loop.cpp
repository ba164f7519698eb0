/*
 * Accepts TCP connections in a coroutine and spawns a `serve_connection` coroutine for each on the
 * runtime's executor, after enabling keep-alive. The stop check right after each accept drops a
 * socket that arrived during shutdown. An accept error waits `kAcceptErrorPause` or until the
 * stop, whichever comes first.
 */
#include "ws_api/accept_loop.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <exception>

#include "ws_api/connection.hpp"
#include "ws_api/keep_alive.hpp"
#include "ws_api/runtime.hpp"

namespace tavori_core::ws_api {

using boost::asio::ip::tcp;
using namespace boost::asio::experimental::awaitable_operators;

boost::asio::awaitable<void> accept_loop(std::shared_ptr<Runtime> runtime, tcp::acceptor& acceptor) {
    boost::asio::steady_timer pause(runtime->io());
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(use_result);
        if (runtime->stopping()) co_return;
        if (!error) {
            enable_keep_alive(socket);
            boost::asio::co_spawn(runtime->io(), serve_connection(runtime, std::move(socket)),
                                  [](const std::exception_ptr&) {});
            continue;
        }
        pause.expires_after(kAcceptErrorPause);
        co_await (pause.async_wait(use_result) || runtime->until_stopped());
        if (runtime->stopping()) co_return;
    }
}

}  // namespace tavori_core::ws_api
