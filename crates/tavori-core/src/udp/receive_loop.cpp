// The receive thread: its own event loop receives one datagram at a time and
// hands each accepted command to the callback in arrival order; stopping the
// loop ends the thread.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio/ip/udp.hpp>
#include <cerrno>
#include <string>

#include "tavori_core/text.hpp"
#include "tavori_core/thread.hpp"
#include "udp/internal.hpp"

namespace tavori_core::udp {
namespace {

using udp_socket = boost::asio::ip::udp::socket;

void handle_datagram(std::string_view bytes, const CommandCallback& callback) {
    auto& log = detail::logger();
    if (!text::is_utf8(bytes)) {
        log.warn("udp: ignoring non-UTF-8 datagram");
        return;
    }
    const auto command = parse_command(bytes);
    if (!command) {
        log.warn("udp: ignoring unrecognized command {}", text::quoted(bytes));
        return;
    }
    const auto [kind, player] = *command;
    log.info("udp: {} player={}", action_of(kind), player);
    callback(CommandEvent{std::string(action_of(kind)), player});
}

// Receives one datagram after the other until the loop is stopped; each is
// handled before the next receive starts, so commands keep arrival order.
void receive_next(udp_socket& socket, std::array<char, detail::kReceiveBuffer>& buffer,
                  const CommandCallback& callback) {
    socket.async_receive(boost::asio::buffer(buffer), [&](boost::system::error_code error,
                                                          std::size_t received) {
        if (error == boost::asio::error::operation_aborted) return;
        if (error)
            detail::logger().warn("udp recv error: {}", error.message());
        else
            handle_datagram(std::string_view(buffer.data(), received), callback);
        receive_next(socket, buffer, callback);
    });
}

void run(int fd, CommandCallback callback, std::uint16_t port, StopReceiver stop) {
    {
        auto& io = stop.channel().io;
        udp_socket socket(io);
        boost::system::error_code error;
        socket.assign(boost::asio::ip::udp::v4(), fd, error);
        if (error) {
            ::close(fd);
        } else {
            std::array<char, detail::kReceiveBuffer> buffer;
            receive_next(socket, buffer, callback);
            io.run();
        }
    }
    detail::logger().info("udp server on port {} stopped", port);
    // Releasing the receiving end tells a waiting rebind that the port is free.
    { const StopReceiver released = std::move(stop); }
    callback = nullptr;
}

}  // namespace

void UdpServer::start(int socket, CommandCallback callback, std::uint16_t port,
                      StopReceiver stop) {
    thread::start_detached_or_abort(
        {}, [socket, callback = std::move(callback), port, stop = std::move(stop)]() mutable {
            run(socket, std::move(callback), port, std::move(stop));
        });
}

}  // namespace tavori_core::udp
