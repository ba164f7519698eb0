// The command dispatcher: the page's command names and what each one does.
#include <fmt/format.h>

#include <array>
#include <exception>
#include <utility>

#include "general_command.hpp"
#include "tavori_core/config.hpp"
#include "tavori_core/try.hpp"
#include "velantrix_tavori_lib/command_args.hpp"
#include "velantrix_tavori_lib/lib.hpp"
#include "velantrix_tavori_lib/sonos.hpp"

namespace velantrix_tavori_lib {
namespace {

using args::CommandArgs;
using shell::Answer;
using shell::Json;

Answer app_version_command(shell::App&, const CommandArgs&) {
    return Json(kAppVersion);
}

Answer show_main_window_command(shell::App& app, const CommandArgs&) {
    return null_or_error(show_main_window(app));
}

Answer open_url_command(shell::App&, const CommandArgs& args) {
    return null_or_error(open_url(TRY(args.text("url"))));
}

Answer probe_url_command(shell::App&, const CommandArgs& args) {
    return Json(probe_url(TRY(args.text("url"))));
}

Answer load_settings_command(shell::App&, const CommandArgs&) {
    return tavori_core::config::load();
}

Answer save_settings_command(shell::App&, const CommandArgs& args) {
    return null_or_error(tavori_core::config::save(TRY(args.any("settings"))));
}

// The general commands that answer in place; "check_update", "run_update" and
// "send_feedback" answer from the blocking pool (maintenance_commands.cpp), the
// twelve zone commands ("sonos_...") run as tasks (sonos.cpp).
constexpr std::array<std::pair<std::string_view, GeneralCommand>, 13> kGeneralCommands{{
    {"app_version", app_version_command},
    {"show_main_window", show_main_window_command},
    {"open_url", open_url_command},
    {"probe_url", probe_url_command},
    {"load_settings", load_settings_command},
    {"save_settings", save_settings_command},
    {"machine_serial", maintenance_commands::machine_serial},
    {"get_udp_settings", server_commands::get_udp_settings},
    {"set_udp_settings", server_commands::set_udp_settings},
    {"get_ws_api_settings", server_commands::get_ws_api_settings},
    {"set_ws_api_settings", server_commands::set_ws_api_settings},
    {"ws_api_status", server_commands::ws_api_status},
    {"ws_api_push", server_commands::ws_api_push},
}};

}  // namespace

shell::Answer answer_guarded(std::string_view command, const std::function<shell::Answer()>& body) {
    // Nothing may unwind into the window's event loop.
    try {
        return body();
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("command {} failed: {}", command, e.what()));
    } catch (...) {
        return std::unexpected(fmt::format("command {} failed", command));
    }
}

bool command_dispatch(shell::App& app, shell::Invoke& invoke) {
    // Names compare byte for byte: no case folding, no trimming.
    for (const auto& [name, command] : kGeneralCommands) {
        if (invoke.command != name) continue;
        invoke.responder.answer(answer_guarded(
            invoke.command, [&] { return command(app, CommandArgs(invoke.command, invoke.args)); }));
        return true;
    }
    if (maintenance_commands::dispatch(app, invoke)) return true;
    return sonos::dispatch(app, invoke);
}

}  // namespace velantrix_tavori_lib
