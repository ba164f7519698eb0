// The receive thread: one datagram per pass, checked for a stop before each
// receive, each accepted command handed to the callback in arrival order.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "tavori_core/text.hpp"
#include "udp/internal.hpp"

namespace tavori_core::udp {
namespace {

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

void receive_until_stopped(int socket, const CommandCallback& callback, const StopReceiver& stop) {
    std::array<char, detail::RECEIVE_BUFFER> buffer;
    while (!stop.stop_requested()) {
        const ssize_t received = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (received < 0) {
            // A time-out ends the pass quietly, so the stop is seen within one.
            if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
            detail::logger().warn("udp recv error: {}", std::system_category().message(errno));
            continue;
        }
        handle_datagram(std::string_view(buffer.data(), static_cast<std::size_t>(received)),
                        callback);
    }
}

void run(int socket, CommandCallback callback, std::uint16_t port, StopReceiver stop) {
    receive_until_stopped(socket, callback, stop);
    detail::logger().info("udp server on port {} stopped", port);
    ::close(socket);
    // Releasing the receiving end tells a waiting rebind that the port is free.
    { const StopReceiver released = std::move(stop); }
    callback = nullptr;
}

}  // namespace

void UdpServer::start(int socket, CommandCallback callback, std::uint16_t port,
                      StopReceiver stop) {
    try {
        std::thread(run, socket, std::move(callback), port, std::move(stop)).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
        std::fflush(stderr);
        std::abort();
    }
}

}  // namespace tavori_core::udp
