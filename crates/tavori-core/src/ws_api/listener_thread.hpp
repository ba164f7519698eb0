#pragma once
#include <cstdint>
#include <memory>

#include "ws_api/listener_loop.hpp"
#include "ws_api/listener_socket.hpp"

namespace tavori_core::ws_api {

// The body of one "ws-api-accept-{port}" thread: its own single-threaded
// event loop runs the accept loop and every connection it accepts. When the
// server is cancelled, the loop ends once its connections have sent their
// Close frames (at most kFarewellLimit later); tasks still on it end with it.
void run_listener_thread(ListenerSocket listener, Family family, std::uint16_t port,
                         ServerShare share, std::shared_ptr<ListenerSeat> seat);

}  // namespace tavori_core::ws_api
