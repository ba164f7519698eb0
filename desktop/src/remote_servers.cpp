#include "velantrix_tavori_lib/remote_servers.hpp"

#include <memory>
#include <string>

#include "tavori_core/log.hpp"

namespace velantrix_tavori_lib {
namespace {

namespace udp = tavori_core::udp;
namespace ws_api = tavori_core::ws_api;

spdlog::logger& logger() {
    return tavori_core::log::get(kLogTarget);
}

void bind_udp_server(shell::App& app, std::optional<std::uint16_t> port_for_default) {
    auto settings = udp::load_settings();
    if (port_for_default && settings.port == udp::kDefaultPort) settings.port = *port_for_default;
    // Called for a disabled section too: then it starts nothing and succeeds.
    const auto bound =
        udp::bind(app.state().get<udp::State>(), settings, make_udp_command_callback(app));
    if (!bound) logger().warn("{}", bound.error());
}

void start_control_api(shell::App& app) {
    const auto settings = ws_api::load_settings();
    // A disabled API is neither started nor stopped.
    if (!settings.enabled) return;
    const auto started = ws_api::start(app.state().get<ws_api::AppWsApi>(), make_emit_callback(app),
                                       settings.port, settings.token, settings.fader_max_db());
    if (!started)
        logger().warn("ws control api not listening on port {}: {}", settings.port,
                      started.error());
}

}  // namespace

void manage_server_state(shell::ManagedState& state) {
    state.manage(std::make_shared<ws_api::AppWsApi>());
    state.manage(std::make_shared<udp::State>());
}

void emit_callback(shell::App& app, std::string_view event, const nlohmann::json& payload) {
    // The record's keys arrive in the byte order the document type keeps them in.
    app.emit_remote(event, shell::Value(payload));
}

ws_api::EmitCallback make_emit_callback(shell::App& app) {
    // The application lives for the process, so holding it by address is enough.
    return std::make_shared<const ws_api::EmitFunction>(
        [&app](std::string_view event, const nlohmann::json& payload) {
            emit_callback(app, event, payload);
        });
}

void udp_command_callback(shell::App& app, const udp::CommandEvent& command) {
    app.emit_remote("udp-command", command.to_json());
}

udp::CommandCallback make_udp_command_callback(shell::App& app) {
    return [&app](udp::CommandEvent command) { udp_command_callback(app, command); };
}

void start_remote_servers(shell::App& app, std::optional<std::uint16_t> udp_port_for_default) {
    bind_udp_server(app, udp_port_for_default);
    start_control_api(app);
}

}  // namespace velantrix_tavori_lib
