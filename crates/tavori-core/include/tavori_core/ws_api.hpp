#pragma once
// The WebSocket control API: other equipment reads the page's cards as the
// faders of a mixing console, subscribes to their changes and, after "auth",
// writes them. This header holds the settings section "wsApi", the managed
// state the shell keeps for the life of the process, and the operations that
// start, stop and report the server. Every operation runs on the main thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "tavori_core/mutex_protected.hpp"

namespace tavori_core::ws_api {

inline constexpr std::string_view kLogTarget = "tavori_core::ws_api";

// The settings section "wsApi".
struct Settings {
    std::uint16_t port = 9258;
    bool enabled = false;
    bool faderMaxPlus10Db = false;
    // Empty: no client can authenticate, so the API is read-only.
    std::string token;

    // The top of the fader scale in dB: where 100 % volume sits.
    double fader_max_db() const { return faderMaxPlus10Db ? 10.0 : 0.0; }
};

// Reads the section (or the command's argument): an object, or an array of 2
// to 4 values in field order; the reader's error text otherwise.
std::expected<Settings, std::string> read_settings(const nlohmann::json& value);

// The written form: "port", "enabled", "faderMaxPlus10Db", "token" in that order.
nlohmann::ordered_json settings_json(const Settings& settings);

// The stored section, or the whole default when it is missing or unreadable.
Settings load_settings();

// The section as a reader that must tell stored values from defaults sees it: the
// settings load's error text when the document exists but cannot be read or
// parsed; otherwise what `load_settings` gives.
std::expected<Settings, std::string> stored_settings();

// The shell's event emitter: an event name and its JSON payload. The server
// calls it from its own thread.
using EmitFunction = std::function<void(std::string_view event, const nlohmann::json& payload)>;
using EmitCallback = std::shared_ptr<const EmitFunction>;

struct Inner;
class Runtime;

// One started server.
struct RunningServer {
    // Shared with the server's thread and every connection of this server.
    std::shared_ptr<Inner> inner;
    // The server's thread and event loop; cancelling it stops the whole
    // server: its listeners and connections.
    std::shared_ptr<Runtime> runtime;
};

// The managed state, created empty at start-up. Lock order: `server` before
// any lock of `Inner`; `last_error` alone, never while `server` is locked.
// std::mutex has no poisoned state, so no operation ever refuses because a
// holder failed.
struct AppWsApi {
    MutexProtected<std::optional<RunningServer>> server;  // empty: stopped

    MutexProtected<std::string> last_error;  // the last start failure; empty: none
};

struct WsApiStatus {
    bool running = false;  // the last start succeeded and no stop came after it
    std::string error;
};

// The status as "ws_api_status" answers it: {"running", "error"} in that order.
nlohmann::ordered_json status_json(const WsApiStatus& status);

// Stops a running server first, then listens on `port` over IPv4 and IPv6.
// `fader_max_db` is 10.0 when faderMaxPlus10Db is set, else 0.0.
// The error is the system's text, also kept as the last error.
std::expected<void, std::string> start(AppWsApi& api, EmitCallback emit, std::uint16_t port,
                                       std::string token, double fader_max_db);

// Stops the running server, if any, and clears the last error.
void stop(AppWsApi& api);

WsApiStatus status(AppWsApi& api);

// Replaces the last error; an empty text clears it.
void set_last_error(AppWsApi& api, std::string text);

}  // namespace tavori_core::ws_api
