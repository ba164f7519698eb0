#pragma once
// The coroutine of one accepted TCP connection, on its server's thread.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

namespace tavori_core::ws_api {

class Runtime;

// Performs the handshake, registers the client (at most kMaxClients), serves
// it until the connection ends, says goodbye with a Close frame and removes it.
boost::asio::awaitable<void> serve_connection(std::shared_ptr<Runtime> runtime,
                                              boost::asio::ip::tcp::socket socket);

}  // namespace tavori_core::ws_api
