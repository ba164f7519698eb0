// Starting, stopping and reporting the control API server.
#include <fmt/format.h>

#include <array>
#include <system_error>
#include <thread>
#include <utility>

#include "tavori_core/log.hpp"
#include "tavori_core/ws_api.hpp"
#include "ws_api/cancel_signal.hpp"
#include "ws_api/inner.hpp"
#include "ws_api/listener_socket.hpp"
#include "ws_api/listener_thread.hpp"
#include "ws_api/open_listeners.hpp"

namespace tavori_core::ws_api {
namespace {

// How long a restart waits for the old server's listeners to close before it
// binds the port again.
constexpr std::chrono::milliseconds kOldListenersLimit{1000};

// Takes the running server out of the slot and fires its cancellation. The
// caller holds `server_mutex`.
std::shared_ptr<OpenListeners> cancel_running(AppWsApi& api) {
    if (!api.server) return nullptr;
    RunningServer old = std::move(*api.server);
    api.server.reset();
    old.cancel->fire();
    return old.listeners;
}

struct Listener {
    ListenerSocket socket;
    Family family;
};

// The IPv4 listener must come up; the IPv6 one joins it when it can.
std::expected<std::vector<Listener>, std::string> open_listeners(std::uint16_t port) {
    auto v4 = listen_on(Family::v4, port);
    if (!v4) return std::unexpected(v4.error());
    std::vector<Listener> listeners;
    listeners.push_back({std::move(*v4), Family::v4});
    if (auto v6 = listen_on(Family::v6, port))
        listeners.push_back({std::move(*v6), Family::v6});
    return listeners;
}

// Starts one detached thread per listener, IPv4 first; the system's error
// text when a thread cannot be started (the listeners not handed over close).
std::expected<void, std::string> start_threads(std::vector<Listener>& listeners, std::uint16_t port,
                                               const ServerShare& share,
                                               const std::shared_ptr<OpenListeners>& open) {
    for (auto& listener : listeners) {
        auto seat = std::make_shared<ListenerSeat>(open);
        try {
            std::thread(run_listener_thread, std::move(listener.socket), listener.family, port,
                        share, std::move(seat))
                .detach();
        } catch (const std::system_error& e) {
            return std::unexpected(e.code().message());
        }
    }
    return {};
}

std::expected<void, std::string> start_locked(AppWsApi& api, EmitCallback emit,
                                              std::uint16_t port, std::string token,
                                              double fader_max_db) {
    if (auto old_listeners = cancel_running(api))
        (void)old_listeners->wait_all_closed(kOldListenersLimit);

    auto listeners = open_listeners(port);
    if (!listeners) return std::unexpected(listeners.error());

    ServerShare share{.emit = std::move(emit),
                      .inner = std::make_shared<Inner>(std::move(token), fader_max_db),
                      .cancel = std::make_shared<CancelSignal>()};
    auto open = std::make_shared<OpenListeners>();
    if (auto started = start_threads(*listeners, port, share, open); !started) {
        share.cancel->fire();
        return started;
    }
    api.server = RunningServer{.inner = share.inner, .cancel = share.cancel, .listeners = open};
    log::get(kLogTarget).info("ws control api listening on port {}", port);
    return {};
}

}  // namespace

std::expected<void, std::string> start(AppWsApi& api, EmitCallback emit, std::uint16_t port,
                                       std::string token, double fader_max_db) {
    std::expected<void, std::string> result;
    {
        std::lock_guard lock(api.server_mutex);
        result = start_locked(api, std::move(emit), port, std::move(token), fader_max_db);
    }
    set_last_error(api, result ? std::string{} : result.error());
    return result;
}

void stop(AppWsApi& api) {
    {
        std::lock_guard lock(api.server_mutex);
        // A start right after the stop must find the port free again.
        if (auto old_listeners = cancel_running(api))
            (void)old_listeners->wait_all_closed(kOldListenersLimit);
    }
    set_last_error(api, {});
}

WsApiStatus status(AppWsApi& api) {
    WsApiStatus out;
    {
        std::lock_guard lock(api.server_mutex);
        out.running = api.server.has_value();
    }
    std::lock_guard lock(api.last_error_mutex);
    out.error = api.last_error;
    return out;
}

void set_last_error(AppWsApi& api, std::string text) {
    std::lock_guard lock(api.last_error_mutex);
    api.last_error = std::move(text);
}

nlohmann::ordered_json status_json(const WsApiStatus& status) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["running"] = status.running;
    out["error"] = status.error;
    return out;
}

}  // namespace tavori_core::ws_api
