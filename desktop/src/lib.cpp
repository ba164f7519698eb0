#include "velantrix_tavori_lib/lib.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

#include "tavori_core/thread.hpp"
#include "velantrix_tavori_lib/remote_servers.hpp"
#include "velantrix_tavori_lib/sonos.hpp"
#include "velantrix_tavori_lib/startup_guard.hpp"

namespace velantrix_tavori_lib {
namespace {

constexpr std::size_t kManifestStackBytes = 8 * 1024 * 1024;

[[noreturn]] void fatal(std::string_view text) {
    std::fprintf(stderr, "velantrix_tavori: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    std::abort();
}

// Building the manifest on its own large stack; a build fault ends the process.
manifest::AppContext build_manifest() {
    auto context = build_app_context();
    if (!context) {
        std::fprintf(stderr, "error while creating the generated application context: %s\n",
                     context.error().c_str());
        std::fflush(stderr);
        std::_Exit(101);
    }
    return std::move(*context);
}

manifest::AppContext build_manifest_on_large_stack() {
    std::optional<manifest::AppContext> built;
    const auto ran = tavori_core::thread::run_joined(
        {.name = "", .stack_bytes = kManifestStackBytes}, [&built] { built = build_manifest(); });
    if (!ran) fatal("unable to create thread with 8MiB stack");
    return std::move(*built);
}

}  // namespace

std::expected<manifest::AppContext, std::string> build_app_context() {
    return manifest::build(manifest::builtin_source());
}

void second_instance_callback(shell::App& app, const std::vector<std::string>&,
                              const std::string&) {
    auto* window = app.get_window("main");
    if (window == nullptr) return;
    // Each request is made even when the one before failed.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

void close_main_listener(shell::Window& window, shell::WindowEvent event) {
    if (event == shell::WindowEvent::CloseRequested && window.label() == "main") {
        // The window state is saved by the shell as the application exits.
        window.app().exit(0);
    }
}

std::expected<void, std::string> setup_hook(shell::App& app, const LaunchOptions& options) {
    // The status sink first: the page's first zone command may follow at once.
    app.state().manage(std::make_shared<sonos::SonosSink>(sonos::make_sink(app)));

    // UDP first, then the control API; a failure of either is logged and start-up goes on.
    start_remote_servers(app, options.udp_default_port);

    if (!tavori_core::thread::start_detached(
            {}, [target = options.startup_datagram_target] { multicast_nudge(target); }))
        fatal("failed to spawn thread");
    return {};
}

int run(int argc, char** argv) {
    const auto context = build_manifest_on_large_stack();
    const auto options = parse_launch_options(std::span<char* const>(argv, argc));
    if (!options) fatal(options.error());

    const auto& product = context.package.product_name;
    startup_guard::install(product.empty() ? std::string(kDefaultProductName) : product,
                           options->watchdog_elapsed);

    shell::Builder builder;
    builder.second_instance = second_instance_callback;
    builder.persist_window_state = true;
    builder.window_event = close_main_listener;
    manage_server_state(*builder.state);
    builder.setup = [options = *options](shell::App& app) { return setup_hook(app, options); };
    builder.invoke = command_dispatch;
    builder.automation = options->automation;
    builder.state->manage(std::make_shared<LaunchOptions>(*options));  // test seams for commands

    const auto status = shell::run(context, std::move(builder), argc, argv);
    if (!status) fatal("error while running the application: " + status.error());
    return *status;
}

}  // namespace velantrix_tavori_lib
