#pragma once
// Start-up of the application, its setup hook, the command dispatcher and the
// general commands that serve the window, web addresses and the settings.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tavori_core/version.hpp"
#include "velantrix_tavori_lib/launch_options.hpp"
#include "velantrix_tavori_lib/manifest.hpp"
#include "velantrix_tavori_lib/shell.hpp"

namespace velantrix_tavori_lib {

// The version the user sees (and control-API clients are told).
inline constexpr std::string_view kAppVersion = tavori_core::version::kAppVersion;

// The product name the watchdog uses when the manifest has none.
inline constexpr std::string_view kDefaultProductName = "Velantrix Tavori";

// The application's description from its built-in values; an error text when one of
// them is malformed, which is a fault of the build.
std::expected<manifest::AppContext, std::string> build_app_context();

// The program: builds the manifest, starts the watchdog, configures the shell and
// runs the window event loop. Returns when the loop ends (a normal end exits
// inside the loop); gives the exit status.
int run(int argc, char** argv);

// A second launch of the program: brings the window "main" forward.
void second_instance_callback(shell::App& app, const std::vector<std::string>& args,
                              const std::string& cwd);

// A close request on the window "main" ends the application with exit code 0.
void close_main_listener(shell::Window& window, shell::WindowEvent event);

// Run once on the main thread after the window "main" was created, hidden: the
// status sink, the remote-control servers, then the start-up datagram. Needs the
// servers' state registered (manage_server_state).
std::expected<void, std::string> setup_hook(shell::App& app, const LaunchOptions& options);

// One datagram of one zero byte to `target` from an unbound UDP socket; every
// error is ignored.
void multicast_nudge(Endpoint target = kSsdpGroup);

// Every page command enters here, on the main thread, in arrival order, and is
// found in one table (dispatch.cpp) whose row says how it runs: in place, on
// the blocking pool, or as a task; a new command is one row and its body.
// Returns false for a name it does not know (the shell then rejects the call).
bool command_dispatch(shell::App& app, shell::Invoke& invoke);

// Runs a general command's body: a body that throws (an exception of a library
// we did not foresee) answers "command {name} failed: {what}".
shell::Answer answer_guarded(std::string_view command, const std::function<shell::Answer()>& body);

// Bodies of the general commands.
std::expected<void, std::string> show_main_window(shell::App& app);
std::expected<void, std::string> open_url(std::string_view url);
bool probe_url(std::string_view url);

}  // namespace velantrix_tavori_lib
