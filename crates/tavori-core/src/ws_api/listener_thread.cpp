#include "ws_api/listener_thread.hpp"

#include <fmt/format.h>

#include <optional>

#include "ws_api/accept_loop.hpp"
#include "ws_api/thread_name.hpp"

namespace tavori_core::ws_api {

void run_listener_thread(ListenerSocket listener, Family family, std::uint16_t port,
                         ServerShare share, std::shared_ptr<ListenerSeat> seat) {
    name_this_thread(fmt::format("ws-api-accept-{}", port));
    std::optional<boost::asio::io_context> io;
    try {
        io.emplace(1);
    } catch (...) {
        // No event loop: this listener closes; the server still counts as running.
        listener = ListenerSocket{};
        seat->release();
        return;
    }
    std::shared_ptr<LoopDoor> door;
    {
        auto loop = std::make_shared<ListenerLoop>(*io, std::move(share), seat);
        door = loop->door();
        accept_loop(std::move(listener), family, std::move(loop));
    }
    try {
        io->run();
    } catch (...) {
        // Nothing may leave the thread's top; the loop ends like a cancelled one.
    }
    door->close();
    seat->release();
    io.reset();
}

}  // namespace tavori_core::ws_api
