// The settings and state of the two remote-control servers, as the page reads
// and changes them.
#include <fmt/format.h>

#include <utility>

#include "command_table.hpp"
#include "tavori_core/config.hpp"
#include "tavori_core/try.hpp"
#include "tavori_core/udp.hpp"
#include "tavori_core/ws_api.hpp"
#include "tavori_core/ws_api/push.hpp"
#include "velantrix_tavori_lib/remote_servers.hpp"

namespace velantrix_tavori_lib {
namespace {

namespace udp = tavori_core::udp;
namespace ws_api = tavori_core::ws_api;

}  // namespace

std::expected<void, std::string> set_ws_api_settings(const ws_api::Settings& settings,
                                                     shell::App& app, ws_api::AppWsApi& api) {
    const nlohmann::json section = ws_api::settings_json(settings);
    TRY(tavori_core::config::save({{"wsApi", section}}));
    if (!settings.enabled) {
        ws_api::stop(api);
        return {};
    }
    // A restart on every call, even when nothing changed; the start keeps its
    // outcome as the last error.
    auto started = ws_api::start(api, make_emit_callback(app), settings.port, settings.token,
                                 settings.fader_max_db());
    if (!started)
        return std::unexpected(
            fmt::format("WebSocket API port {}: {}", settings.port, started.error()));
    return {};
}

// A document that exists but does not read answers the load's error text: the
// defaults would look like stored values to the page, which then writes them back.
shell::Answer get_udp_settings_command(shell::App&, const args::CommandArgs&) {
    return TRY(udp::stored_settings()).to_json();
}

shell::Answer set_udp_settings_command(shell::App& app, const args::CommandArgs& args) {
    const auto settings = TRY(args.read<udp::Settings>("settings", udp::Settings::from_json));
    return null_or_error(udp::apply_settings(app.state().get<udp::State>(), settings,
                                             make_udp_command_callback(app)));
}

shell::Answer get_ws_api_settings_command(shell::App&, const args::CommandArgs&) {
    return ws_api::settings_json(TRY(ws_api::stored_settings()));
}

shell::Answer set_ws_api_settings_command(shell::App& app, const args::CommandArgs& args) {
    const auto settings = TRY(args.read<ws_api::Settings>("settings", ws_api::read_settings));
    return null_or_error(
        set_ws_api_settings(settings, app, app.state().get<ws_api::AppWsApi>()));
}

shell::Answer ws_api_status_command(shell::App& app, const args::CommandArgs&) {
    return ws_api::status_json(ws_api::status(app.state().get<ws_api::AppWsApi>()));
}

shell::Answer ws_api_push_command(shell::App& app, const args::CommandArgs& args) {
    auto snapshot =
        TRY(args.read<ws_api::PushSnapshot>("snapshot", ws_api::PushSnapshot::from_json));
    return null_or_error(
        ws_api::push_snapshot(app.state().get<ws_api::AppWsApi>(), std::move(snapshot)));
}

}  // namespace velantrix_tavori_lib
