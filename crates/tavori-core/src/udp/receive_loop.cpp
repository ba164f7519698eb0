// The receive thread: one datagram per pass, checked for a stop before each
// receive, each accepted command handed to the callback in arrival order.
#include <fmt/format.h>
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
