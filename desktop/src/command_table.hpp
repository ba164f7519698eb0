#pragma once
// The page's commands as the dispatcher's one table sees them: each row names a
// command and how it runs, so that a new command is one row (dispatch.cpp) and
// its body. Every command reads its arguments in order; the first that cannot
// be read is the answer and nothing else runs.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "tavori_core/try.hpp"
#include "velantrix_tavori_lib/command_args.hpp"
#include "velantrix_tavori_lib/shell.hpp"

namespace velantrix_tavori_lib {

// Runs on the main thread and answers before the dispatcher returns.
struct InPlace {
    shell::Answer (*body)(shell::App&, const args::CommandArgs&);
};

// Reads its arguments on the main thread, then runs its work on the blocking
// pool and answers when done; the window's event loop goes on meanwhile.
struct OnBlockingPool {
    void (*start)(shell::App&, const args::CommandArgs&, shell::Responder);
};

namespace sonos {

// What a zone command does once its arguments are read: answer at once, or
// run a blocking registry operation and answer its result (or `fallback` when
// it does not complete).
struct Work {
    std::function<shell::Value()> blocking;
    shell::Value fallback;
    shell::Value immediate;
};

using Reading = std::expected<Work, std::string>;

}  // namespace sonos

// Runs as a task of the runtime, which reads the arguments and answers later;
// the work runs on the blocking pool (the zone commands, sonos.cpp).
struct AsTask {
    sonos::Reading (*read)(shell::App&, const args::CommandArgs&);
};

struct Command {
    std::string_view name;
    std::variant<InPlace, OnBlockingPool, AsTask> runs;
};

inline shell::Answer null_or_error(const std::expected<void, std::string>& result) {
    TRY(result);
    return shell::Value(nullptr);
}

// Starts the zone command's task on the runtime with the call's name,
// arguments and answer channel.
void start_zone_task(shell::App& app, AsTask command, shell::Invoke& invoke);

// The maintenance commands (maintenance_commands.cpp).
void check_update_command(shell::App& app, const args::CommandArgs& args,
                          shell::Responder responder);
void run_update_command(shell::App& app, const args::CommandArgs& args, shell::Responder responder);
void send_feedback_command(shell::App& app, const args::CommandArgs& args,
                           shell::Responder responder);
shell::Answer machine_serial_command(shell::App& app, const args::CommandArgs& args);

// The remote-control servers' commands (server_commands.cpp).
shell::Answer get_udp_settings_command(shell::App& app, const args::CommandArgs& args);
shell::Answer set_udp_settings_command(shell::App& app, const args::CommandArgs& args);
shell::Answer get_ws_api_settings_command(shell::App& app, const args::CommandArgs& args);
shell::Answer set_ws_api_settings_command(shell::App& app, const args::CommandArgs& args);
shell::Answer ws_api_status_command(shell::App& app, const args::CommandArgs& args);
shell::Answer ws_api_push_command(shell::App& app, const args::CommandArgs& args);

// The zone commands (sonos.cpp).
sonos::Reading sonos_discover_command(shell::App& app, const args::CommandArgs& args);
sonos::Reading sonos_add_zone_command(shell::App& app, const args::CommandArgs& args);
sonos::Reading sonos_set_players_command(shell::App& app, const args::CommandArgs& args);
sonos::Reading sonos_browse_command(shell::App& app, const args::CommandArgs& args);
sonos::Reading sonos_artwork_command(shell::App& app, const args::CommandArgs& args);
sonos::Reading sonos_play_item_command(shell::App& app, const args::CommandArgs& args);
sonos::Reading sonos_transport_command(shell::App& app, const args::CommandArgs& args);
sonos::Reading sonos_seek_command(shell::App& app, const args::CommandArgs& args);
sonos::Reading sonos_set_volume_command(shell::App& app, const args::CommandArgs& args);
sonos::Reading sonos_set_mute_command(shell::App& app, const args::CommandArgs& args);
sonos::Reading sonos_leave_group_command(shell::App& app, const args::CommandArgs& args);
sonos::Reading sonos_group_join_command(shell::App& app, const args::CommandArgs& args);

}  // namespace velantrix_tavori_lib
