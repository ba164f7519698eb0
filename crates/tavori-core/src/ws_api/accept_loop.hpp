#pragma once
#include <memory>

#include "ws_api/listener_loop.hpp"
#include "ws_api/listener_socket.hpp"

namespace tavori_core::ws_api {

// After an accept error (out of descriptors, for one), the next accept waits
// this long instead of spinning a core.
inline constexpr std::chrono::milliseconds kAcceptErrorPause{50};

// Takes new TCP connections on `listener` and starts each as a task on the
// loop, until the server's cancellation signal fires. Returns at once; the
// loop runs on the listener thread's event loop.
void accept_loop(ListenerSocket listener, Family family, std::shared_ptr<ListenerLoop> loop);

}  // namespace tavori_core::ws_api
