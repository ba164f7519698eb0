#pragma once
// The form of a general command in the dispatcher's table: it reads its
// arguments in order (the first that cannot be read is the answer, and nothing
// else runs), then runs its body, on the main thread. Below it, the maintenance
// and server commands the table names.
#include <expected>
#include <string>

#include "tavori_core/try.hpp"
#include "velantrix_tavori_lib/command_args.hpp"
#include "velantrix_tavori_lib/shell.hpp"

namespace velantrix_tavori_lib {

using GeneralCommand = shell::Answer (*)(shell::App&, const args::CommandArgs&);

inline shell::Answer null_or_error(const std::expected<void, std::string>& result) {
    TRY(result);
    return shell::Value(nullptr);
}

namespace maintenance_commands {
// "check_update", "run_update" and "send_feedback": their arguments are read
// here, their work runs on the blocking pool and answers when done. False for
// any other name.
bool dispatch(shell::App& app, shell::Invoke& invoke);
shell::Answer machine_serial(shell::App& app, const args::CommandArgs& args);
}  // namespace maintenance_commands

namespace server_commands {
shell::Answer get_udp_settings(shell::App& app, const args::CommandArgs& args);
shell::Answer set_udp_settings(shell::App& app, const args::CommandArgs& args);
shell::Answer get_ws_api_settings(shell::App& app, const args::CommandArgs& args);
shell::Answer set_ws_api_settings(shell::App& app, const args::CommandArgs& args);
shell::Answer ws_api_status(shell::App& app, const args::CommandArgs& args);
shell::Answer ws_api_push(shell::App& app, const args::CommandArgs& args);
}  // namespace server_commands

}  // namespace velantrix_tavori_lib
