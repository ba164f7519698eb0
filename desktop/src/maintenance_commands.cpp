// The update check and installation, the feedback mail and the machine serial.
#include "general_command.hpp"
#include "tavori_core/feedback.hpp"
#include "tavori_core/log.hpp"
#include "tavori_core/machine_info.hpp"
#include "tavori_core/update.hpp"
#include "velantrix_tavori_lib/maintenance.hpp"
#include "velantrix_tavori_lib/remote_servers.hpp"

namespace velantrix_tavori_lib {

namespace update = tavori_core::update;

update::ServerAddresses update_addresses(const LaunchOptions* options) {
    if (options != nullptr && options->update_host)
        return update::addresses_on(*options->update_host);
    return update::configured_addresses();
}

std::expected<void, std::string> run_update(std::string_view url, std::string_view sha256,
                                            shell::App& app) {
    const auto staged = update::stage_installer(url, sha256);
    if (!staged) return std::unexpected(staged.error());
    tavori_core::log::get(kLogTarget)
        .info("update saved to {}, launching installer", staged->string());
    if (auto opened = open_installer(*staged); !opened) return opened;
    // The window state is saved as the application exits.
    app.exit(0);
    return {};
}

namespace maintenance_commands {

shell::Answer check_update(shell::App& app, const args::CommandArgs&) {
    const auto server = update_addresses(app.state().try_get<LaunchOptions>());
    return update::check_update(server).to_json();
}

shell::Answer run_update(shell::App& app, const args::CommandArgs& args) {
    const auto url = args.text("url");
    if (!url) return std::unexpected(url.error());
    const auto sha256 = args.text("sha256");
    if (!sha256) return std::unexpected(sha256.error());
    return null_or_error(velantrix_tavori_lib::run_update(*url, *sha256, app));
}

shell::Answer send_feedback(shell::App&, const args::CommandArgs& args) {
    auto payload = args.read<tavori_core::feedback::FeedbackPayload>(
        "payload", tavori_core::feedback::FeedbackPayload::from_json);
    if (!payload) return std::unexpected(payload.error());
    return null_or_error(tavori_core::feedback::send(std::move(*payload)));
}

shell::Answer machine_serial(shell::App&, const args::CommandArgs&) {
    return shell::Value(tavori_core::machine_info::hardware_serial());
}

}  // namespace maintenance_commands
}  // namespace velantrix_tavori_lib
