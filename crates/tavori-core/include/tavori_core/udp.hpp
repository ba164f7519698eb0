#pragma once
// The UDP command server: one-line datagrams such as "PLAY01" and "STOP12" on
// an IPv4 port become command events for the page's cards. One socket, one
// receive thread; nothing is ever sent back and senders are not recorded.
// Its settings are the section "udp" of the settings document.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tavori_core/json.hpp"
#include "tavori_core/mutex_protected.hpp"

namespace tavori_core::udp {

inline constexpr std::uint16_t kDefaultPort = 9257;

// The section "udp"; the whole default stands in for a missing or unreadable one.
struct Settings {
    std::uint16_t port = kDefaultPort;
    bool enabled = true;

    // An object {"port", "enabled"} (both required, other keys ignored) or an
    // array [port, enabled]; an error text of the JSON readers otherwise.
    static std::expected<Settings, std::string> from_json(const json::Json& value);
    // {"port": ..., "enabled": ...} in that order.
    json::OrderedJson to_json() const;

    bool operator==(const Settings&) const = default;
};

enum class CommandKind { Play, Stop };

// "play" or "stop".
std::string_view action_of(CommandKind kind);

// One accepted datagram: a card number from 1 to 99 to play or stop.
struct CommandEvent {
    std::string action;
    std::uint32_t player = 0;

    // {"action": ..., "player": ...} in that order.
    json::OrderedJson to_json() const;

    bool operator==(const CommandEvent&) const = default;
};

// "PLAY" or "STOP" in any ASCII case, directly followed by decimal digits
// naming a card from 1 to 99, white space around it ignored; nothing else.
std::optional<std::pair<CommandKind, std::uint32_t>> parse_command(std::string_view text);

// Called on the receive thread, once per accepted command, in arrival order.
using CommandCallback = std::function<void(CommandEvent)>;

namespace detail {
struct StopChannel;
}

// The sending end of one receive thread's stop signal. Releasing it tells the
// thread to end as soon as the datagram in hand, if any, is handled.
class StopHandle {
  public:
    explicit StopHandle(std::shared_ptr<detail::StopChannel> channel);
    ~StopHandle();
    StopHandle(StopHandle&& other) noexcept = default;
    StopHandle& operator=(StopHandle&& other) noexcept;
    StopHandle(const StopHandle&) = delete;
    StopHandle& operator=(const StopHandle&) = delete;

    // Tells the thread to end; the channel stays readable, so the caller can
    // wait for the thread to close its socket.
    std::shared_ptr<detail::StopChannel> release() &&;

  private:
    std::shared_ptr<detail::StopChannel> channel_;
};

// The receiving end, owned by the receive thread.
class StopReceiver {
  public:
    explicit StopReceiver(std::shared_ptr<detail::StopChannel> channel);
    ~StopReceiver();
    StopReceiver(StopReceiver&& other) noexcept = default;
    StopReceiver& operator=(StopReceiver&&) = delete;
    StopReceiver(const StopReceiver&) = delete;
    StopReceiver& operator=(const StopReceiver&) = delete;

    // True once the sending end was released; never waits.
    bool stop_requested() const;
    detail::StopChannel& channel() const { return *channel_; }

  private:
    std::shared_ptr<detail::StopChannel> channel_;
};

// A new stop signal: its sending and receiving ends.
std::pair<StopHandle, StopReceiver> stop_signal();

// The receive threads the server knows of, behind its lock.
struct Receivers {
    // The stop handle of the receive thread that runs; empty when none runs.
    std::optional<StopHandle> running;
    // The signal of the thread last told to stop, until a bind has seen its
    // socket closed.
    std::shared_ptr<detail::StopChannel> stopping;
};

// The server's running state, created empty at start-up and kept for the
// process. `bind` holds its lock from start to end, the pause included, so two
// rebinds never overlap; `apply_settings` saves first and then does what `bind`
// does. (A lock whose holder failed has no C++ counterpart; there is no
// "poisoned" branch.)
using State = MutexProtected<Receivers>;

// Starts receive threads. A thread, once started, owns its socket and callback
// and ends by itself; the only link to it is its stop signal.
struct UdpServer {
    // Starts the unnamed, detached receive thread, which owns `socket` (bound)
    // and `callback` from now on. A thread that cannot be started ends the
    // process.
    static void start(int socket, CommandCallback callback, std::uint16_t port,
                      StopReceiver stop);
};

// The section "udp" of the settings document; the default when it cannot be read.
Settings load_settings();

// The section as a reader that must tell stored values from defaults sees it: the
// settings load's error text when the document exists but cannot be read or
// parsed; otherwise what `load_settings` gives.
std::expected<Settings, std::string> stored_settings();

// Stops the running server, if any; with `settings.enabled` starts a new one
// on 0.0.0.0 and the port. An error text "UDP port {}: {}" when the socket
// cannot be set up (then no server runs).
std::expected<void, std::string> bind(State& state, const Settings& settings,
                                      CommandCallback callback);

// Stores `settings` as the section "udp", then does what `bind` does. A failed
// save answers its error text and leaves the running server as it was.
std::expected<void, std::string> apply_settings(State& state, const Settings& settings,
                                                CommandCallback callback);

}  // namespace tavori_core::udp
