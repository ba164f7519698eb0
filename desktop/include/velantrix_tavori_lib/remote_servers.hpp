#pragma once
// The shell's side of the two remote-control servers: their managed state, their
// start in the setup hook, and the callbacks through which the servers' own
// threads send their events to the page.
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "tavori_core/udp.hpp"
#include "tavori_core/ws_api.hpp"
#include "velantrix_tavori_lib/shell.hpp"

namespace velantrix_tavori_lib {

// The target of the start-up warnings.
inline constexpr std::string_view kLogTarget = "velantrix_tavori_lib";

// Registers both servers' state, empty: the control API's, then the UDP server's.
void manage_server_state(shell::ManagedState& state);

// Emits `event` with `payload` to every web view, through the shell's bounded queue of
// remote events; an emit that fails is dropped.
void emit_callback(shell::App& app, std::string_view event, const nlohmann::json& payload);

// The control API's event emitter around `emit_callback`, holding the application.
tavori_core::ws_api::EmitCallback make_emit_callback(shell::App& app);

// Emits "udp-command" with the command's record {"action", "player"}.
void udp_command_callback(shell::App& app, const tavori_core::udp::CommandEvent& command);

// The UDP server's callback around `udp_command_callback`, holding the application.
tavori_core::udp::CommandCallback make_udp_command_callback(shell::App& app);

// Binds the UDP server from its settings (a disabled section starts nothing),
// then starts the control API when its settings enable it. A failure of either
// is logged as a warning and the other still starts; the control API keeps its
// failure as its last error. `udp_port_for_default` replaces the default UDP
// port when the settings name it (a test seam; never set in production).
void start_remote_servers(shell::App& app, std::optional<std::uint16_t> udp_port_for_default);

// Stores the control API's settings, then restarts the server on them (enabled)
// or stops it. A failed save leaves the server and its last error as they were.
std::expected<void, std::string> set_ws_api_settings(const tavori_core::ws_api::Settings& settings,
                                                     shell::App& app,
                                                     tavori_core::ws_api::AppWsApi& api);

}  // namespace velantrix_tavori_lib
