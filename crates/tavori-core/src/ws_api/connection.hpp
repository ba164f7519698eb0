#pragma once
// The task of one accepted TCP connection, on its listener thread's loop.
#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "ws_api/listener_loop.hpp"

namespace tavori_core::ws_api {

// Performs the handshake, registers the client (at most kMaxClients), serves
// it until the connection ends, and removes it. Returns at once; the task
// runs on the loop.
void handle_client(boost::asio::ip::tcp::socket stream, std::shared_ptr<ListenerLoop> loop);

}  // namespace tavori_core::ws_api
