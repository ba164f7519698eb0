// The receive thread: its own event loop receives one datagram at a time and
// hands each accepted command to the callback in arrival order; stopping the
// loop ends the thread.
#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio/ip/udp.hpp>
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

using udp_socket = boost::asio::ip::udp::socket;

// Decodes one code point of valid UTF-8 at `i` and advances `i`.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    const std::size_t length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += length;
    return c;
}

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Valid UTF-8 in double quotes with quotes, backslashes and control
// characters escaped, so a datagram can never forge or break a log line.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = next_code_point(text, i);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (is_control(c))
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
                else
                    out.append(text.substr(start, i - start));
        }
    }
    return out + "\"";
}

void handle_datagram(std::string_view bytes, const CommandCallback& callback) {
    auto& log = detail::logger();
    if (!text::is_utf8(bytes)) {
        log.warn("udp: ignoring non-UTF-8 datagram");
        return;
    }
    const auto command = parse_command(bytes);
    if (!command) {
        log.warn("udp: ignoring unrecognized command {}", quoted(bytes));
        return;
    }
    const auto [kind, player] = *command;
    log.info("udp: {} player={}", action_of(kind), player);
    callback(CommandEvent{std::string(action_of(kind)), player});
}

// Receives one datagram after the other until the loop is stopped; each is
// handled before the next receive starts, so commands keep arrival order.
void receive_next(udp_socket& socket, std::array<char, detail::RECEIVE_BUFFER>& buffer,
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
            std::array<char, detail::RECEIVE_BUFFER> buffer;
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
    try {
        std::thread(run, socket, std::move(callback), port, std::move(stop)).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
        std::fflush(stderr);
        std::abort();
    }
}

}  // namespace tavori_core::udp
