#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>

namespace tavori_core::ws_api {

class Runtime;

// After an accept error (out of descriptors, for one), the next accept waits
// this long instead of spinning a core.
inline constexpr std::chrono::milliseconds kAcceptErrorPause{50};

// Takes new TCP connections and starts a connection coroutine for each, until
// the server stops and closes the acceptor.
boost::asio::awaitable<void> accept_loop(std::shared_ptr<Runtime> runtime,
                                         boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace tavori_core::ws_api
