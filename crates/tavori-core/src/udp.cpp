// Binding the UDP command server: stop the running receive thread, pause when
// there was one, make sure the socket of the thread last stopped is gone, bind
// the new socket and start a thread on it.
#include "tavori_core/udp.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "tavori_core/config.hpp"
#include "tavori_core/try.hpp"
#include "udp/internal.hpp"

namespace tavori_core::udp {
namespace {

using detail::logger;

std::atomic<detail::Pause> g_pause{nullptr};

void pause(std::chrono::milliseconds time) {
    const detail::Pause replaced = g_pause.load(std::memory_order_acquire);
    if (replaced != nullptr)
        replaced(time);
    else
        std::this_thread::sleep_for(time);
}

std::string port_error(std::uint16_t port, int error) {
    return fmt::format("UDP port {}: {}", port, std::system_category().message(error));
}

std::string address_text(in_addr_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{address};
    ::inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

// An IPv4 UDP socket bound to the address and port (no address reuse); the
// "UDP port {}: {}" text otherwise.
std::expected<int, std::string> open_socket(in_addr_t address, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(port_error(port, errno));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    local.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(port_error(port, error));
    }
    return fd;
}

// Tells the running thread, if any, to end; it is remembered until a later
// bind has seen its socket closed. True when there was one.
bool stop_running(Receivers& state) {
    if (!state.running) return false;
    state.stopping = std::move(*state.running).release();
    state.running.reset();
    return true;
}

// A thread still inside a callback may outlast the pause, and one that an
// earlier disabled bind stopped had none; binding the same port before it
// closed its socket would fail, so wait for that, bounded.
void wait_for_stopped_socket(Receivers& state) {
    if (state.stopping) state.stopping->wait_closed(detail::kCloseWait);
    state.stopping.reset();
}

// The rebind itself; the caller holds the state's lock.
std::expected<void, std::string> bind_locked(in_addr_t address, Receivers& state,
                                             const Settings& settings, CommandCallback callback) {
    const bool stopped = stop_running(state);
    if (!settings.enabled) return {};

    // Nothing to let go of a port when nothing ran: the first bind starts at once.
    if (stopped) pause(detail::kRebindPause);
    wait_for_stopped_socket(state);
    const int socket = TRY(open_socket(address, settings.port));

    auto [handle, receiver] = stop_signal();
    UdpServer::start(socket, std::move(callback), settings.port, std::move(receiver));
    logger().info("udp server listening on {}:{}", address_text(address), settings.port);
    state.running.emplace(std::move(handle));
    return {};
}

}  // namespace

void detail::set_pause_for_tests(Pause replaced) {
    g_pause.store(replaced, std::memory_order_release);
}

std::expected<void, std::string> detail::bind_on(in_addr_t address, State& state,
                                                 const Settings& settings,
                                                 CommandCallback callback) {
    return state.with_locked(
        [&](Receivers& held) { return bind_locked(address, held, settings, std::move(callback)); });
}

std::expected<void, std::string> detail::apply_settings_on(in_addr_t address, State& state,
                                                           const Settings& settings,
                                                           CommandCallback callback) {
    TRY(config::save({{"udp", json::Json(settings.to_json())}}));
    return bind_on(address, state, settings, std::move(callback));
}

std::expected<void, std::string> bind(State& state, const Settings& settings,
                                      CommandCallback callback) {
    return detail::bind_on(htonl(INADDR_ANY), state, settings, std::move(callback));
}

std::expected<void, std::string> apply_settings(State& state, const Settings& settings,
                                                CommandCallback callback) {
    return detail::apply_settings_on(htonl(INADDR_ANY), state, settings, std::move(callback));
}

}  // namespace tavori_core::udp
