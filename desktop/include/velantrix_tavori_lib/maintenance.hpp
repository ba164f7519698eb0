#pragma once
// What the maintenance commands share with the rest of the program: the update
// server's addresses, opening a downloaded installer, installing an update.
// The commands themselves are declared in command_table.hpp and dispatched by
// dispatch.cpp.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "tavori_core/update.hpp"
#include "velantrix_tavori_lib/launch_options.hpp"
#include "velantrix_tavori_lib/shell.hpp"

namespace velantrix_tavori_lib {

// The update server's addresses: the configured host's, or the one a test
// named with --test-update-host. `options` is null when none were registered.
tavori_core::update::ServerAddresses update_addresses(const LaunchOptions* options);

// Starts the desktop's opener on a local file, as open_url does for web
// addresses, and waits up to 3 s for its exit status: a non-zero status (no
// program can open the file) is an error, an opener still running counts as
// started. The system's text when it cannot be started.
std::expected<void, std::string> open_installer(const std::filesystem::path& file);

// Downloads and checks the installer, opens it, and ends the application with
// exit code 0 (posted to the event loop). A staging or opening failure is
// answered and the program runs on; a failed opening removes the staged file.
std::expected<void, std::string> run_update(std::string_view url, std::string_view sha256,
                                            shell::App& app);

}  // namespace velantrix_tavori_lib
