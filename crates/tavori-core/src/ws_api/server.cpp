// Starting, stopping and reporting the control API server.
#include <fmt/format.h>

#include <system_error>
#include <utility>
#include <vector>

#include "tavori_core/log.hpp"
#include "tavori_core/try.hpp"
#include "tavori_core/ws_api.hpp"
#include "ws_api/inner.hpp"
#include "ws_api/listener_socket.hpp"
#include "ws_api/runtime.hpp"

namespace tavori_core::ws_api {
namespace {

// How long a restart waits for the old server's listeners to close before it
// binds the port again.
constexpr std::chrono::milliseconds kOldListenersLimit{1000};

// Takes the running server out of the slot, cancels it and waits for its
// listeners to close. The caller holds `server_mutex`.
void stop_running(AppWsApi& api) {
    if (!api.server) return;
    const auto old = std::move(api.server->runtime);
    api.server.reset();
    if (!old) return;
    old->cancel();
    (void)old->wait_listeners_closed(kOldListenersLimit);
}

// The IPv4 listener must come up; the IPv6 one joins it when it can.
std::expected<std::vector<Listener>, std::string> open_listeners(std::uint16_t port) {
    ListenerSocket v4 = TRY(listen_on(Family::v4, port));
    std::vector<Listener> listeners;
    listeners.push_back({std::move(v4), Family::v4});
    if (auto v6 = listen_on(Family::v6, port))
        listeners.push_back({std::move(*v6), Family::v6});
    return listeners;
}

// A server without an event loop would count as running and serve nothing:
// the start fails instead, with the system's text.
std::expected<std::shared_ptr<Runtime>, std::string> make_runtime(EmitCallback emit,
                                                                  std::shared_ptr<Inner> inner) {
    try {
        return std::make_shared<Runtime>(std::move(emit), std::move(inner));
    } catch (const std::system_error& e) {
        return std::unexpected(e.code().message());
    }
}

std::expected<void, std::string> start_locked(AppWsApi& api, EmitCallback emit,
                                              std::uint16_t port, std::string token,
                                              double fader_max_db) {
    stop_running(api);
    std::vector<Listener> listeners = TRY(open_listeners(port));

    auto inner = std::make_shared<Inner>(std::move(token), fader_max_db);
    std::shared_ptr<Runtime> runtime = TRY(make_runtime(std::move(emit), inner));
    TRY(runtime->run(std::move(listeners), port));
    api.server = RunningServer{.inner = std::move(inner), .runtime = std::move(runtime)};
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
        stop_running(api);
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
