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

// The most a restart waits for the old server's thread to close its
// listeners. The cancel has shut them down already, which frees the port; the
// wait is a backstop, and the main thread never waits longer.
constexpr std::chrono::milliseconds kOldListenersLimit{1000};

// Takes the running server out of the slot, cancels it and waits (at most
// kOldListenersLimit) for its listeners to close. The caller holds the slot's lock.
void stop_running(std::optional<RunningServer>& server) {
    if (!server) return;
    const auto old = std::move(server->runtime);
    server.reset();
    if (!old) return;
    old->cancel();
    (void)old->wait_listeners_closed(kOldListenersLimit);
}

// The IPv4 listener must come up; the IPv6 one joins it when it can.
std::expected<std::vector<Listener>, std::string> open_listeners(std::uint16_t port) {
    ListenerSocket v4 = TRY(listen_on(Family::V4, port));
    std::vector<Listener> listeners;
    listeners.push_back({std::move(v4), Family::V4});
    if (auto v6 = listen_on(Family::V6, port))
        listeners.push_back({std::move(*v6), Family::V6});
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

std::expected<void, std::string> start_locked(std::optional<RunningServer>& server,
                                              EmitCallback emit, std::uint16_t port,
                                              std::string token, double fader_max_db) {
    stop_running(server);
    std::vector<Listener> listeners = TRY(open_listeners(port));

    auto inner = std::make_shared<Inner>(std::move(token), fader_max_db);
    std::shared_ptr<Runtime> runtime = TRY(make_runtime(std::move(emit), inner));
    TRY(runtime->run(std::move(listeners), port));
    server = RunningServer{.inner = std::move(inner), .runtime = std::move(runtime)};
    log::get(kLogTarget).info("ws control api listening on port {}", port);
    return {};
}

}  // namespace

std::expected<void, std::string> start(AppWsApi& api, EmitCallback emit, std::uint16_t port,
                                       std::string token, double fader_max_db) {
    auto result = api.server.with_locked([&](std::optional<RunningServer>& server) {
        return start_locked(server, std::move(emit), port, std::move(token), fader_max_db);
    });
    set_last_error(api, result ? std::string{} : result.error());
    return result;
}

void stop(AppWsApi& api) {
    // A start right after the stop must find the port free again.
    api.server.with_locked([](std::optional<RunningServer>& server) { stop_running(server); });
    set_last_error(api, {});
}

WsApiStatus status(AppWsApi& api) {
    WsApiStatus out;
    out.running = api.server.with_locked([](const auto& server) { return server.has_value(); });
    out.error = api.last_error.with_locked([](const std::string& error) { return error; });
    return out;
}

void set_last_error(AppWsApi& api, std::string text) {
    api.last_error.with_locked([&](std::string& error) { error = std::move(text); });
}

nlohmann::ordered_json status_json(const WsApiStatus& status) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["running"] = status.running;
    out["error"] = status.error;
    return out;
}

}  // namespace tavori_core::ws_api
