// The command dispatcher: the page's command names, how each one runs, and the
// bodies of the commands that serve the window, web addresses and the settings.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <utility>
#include <variant>

#include "command_table.hpp"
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

// Takes no arguments; whatever the page sends is ignored.
Answer app_version_command(shell::App&, const CommandArgs&) {
    return Json(kAppVersion);
}

// The start-up watchdog learns the window is up only when both showing and focusing succeed; the
// first error is the answer.
Answer show_main_window_command(shell::App& app, const CommandArgs&) {
    return null_or_error(show_main_window(app));
}

// A missing or non-text "url" is the answer and nothing opens; an opened address answers null.
Answer open_url_command(shell::App&, const CommandArgs& args) {
    return null_or_error(open_url(TRY(args.text("url"))));
}

// Reachability answers true or false, never an error; only a bad "url" argument does.
Answer probe_url_command(shell::App&, const CommandArgs& args) {
    return Json(probe_url(TRY(args.text("url"))));
}

Answer load_settings_command(shell::App&, const CommandArgs&) {
    return tavori_core::config::load();
}

// Any JSON value under "settings" is handed on here, object or not.
Answer save_settings_command(shell::App&, const CommandArgs& args) {
    return null_or_error(tavori_core::config::save(TRY(args.any("settings"))));
}

// Lets std::visit take one lambda for each form a row can run as; the using-declaration brings
// every lambda's call operator into one overload set.
template <typename... Forms>
struct Overloaded : Forms... {
    using Forms::operator()...;
};
// clang 16 does not deduce an aggregate's arguments by itself.
template <typename... Forms>
Overloaded(Forms...) -> Overloaded<Forms...>;

// Every command the page may call, once, with how it runs.
constexpr auto kCommands = std::to_array<Command>({
    {"app_version", InPlace{app_version_command}},
    {"show_main_window", InPlace{show_main_window_command}},
    {"open_url", InPlace{open_url_command}},
    {"probe_url", InPlace{probe_url_command}},
    {"load_settings", InPlace{load_settings_command}},
    {"save_settings", InPlace{save_settings_command}},
    {"sonos_discover", AsTask{sonos_discover_command}},
    {"sonos_add_zone", AsTask{sonos_add_zone_command}},
    {"sonos_set_players", AsTask{sonos_set_players_command}},
    {"sonos_browse", AsTask{sonos_browse_command}},
    {"sonos_artwork", AsTask{sonos_artwork_command}},
    {"sonos_play_item", AsTask{sonos_play_item_command}},
    {"sonos_transport", AsTask{sonos_transport_command}},
    {"sonos_seek", AsTask{sonos_seek_command}},
    {"sonos_set_volume", AsTask{sonos_set_volume_command}},
    {"sonos_set_mute", AsTask{sonos_set_mute_command}},
    {"sonos_leave_group", AsTask{sonos_leave_group_command}},
    {"sonos_group_join", AsTask{sonos_group_join_command}},
    {"check_update", OnBlockingPool{check_update_command}},
    {"run_update", OnBlockingPool{run_update_command}},
    {"send_feedback", OnBlockingPool{send_feedback_command}},
    {"machine_serial", InPlace{machine_serial_command}},
    {"get_udp_settings", InPlace{get_udp_settings_command}},
    {"set_udp_settings", InPlace{set_udp_settings_command}},
    {"get_ws_api_settings", InPlace{get_ws_api_settings_command}},
    {"set_ws_api_settings", InPlace{set_ws_api_settings_command}},
    {"ws_api_status", InPlace{ws_api_status_command}},
    {"ws_api_push", InPlace{ws_api_push_command}},
});

// Checked while compiling: an empty or repeated name fails the static_assert below, so a duplicate
// row cannot build; the 28 rows make 378 pair comparisons.
constexpr bool names_are_distinct_and_not_empty() {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (kCommands[i].name.empty()) return false;
        for (std::size_t j = i + 1; j < kCommands.size(); ++j)
            if (kCommands[i].name == kCommands[j].name) return false;
    }
    return true;
}
static_assert(names_are_distinct_and_not_empty());

void answer_in_place(shell::App& app, shell::Invoke& invoke, InPlace command) {
    // The body runs inside answer_guarded, so a throw becomes an error answer, and the answer is
    // delivered before the dispatcher returns.
    invoke.responder.answer(answer_guarded(invoke.command, [&] {
        return command.body(app, CommandArgs(invoke.command, invoke.args));
    }));
}

void start_on_blocking_pool(shell::App& app, shell::Invoke& invoke, OnBlockingPool command) {
    // Reading the arguments runs here, on the main thread; a reader that throws
    // still answers.
    auto responder = std::make_shared<shell::Responder>(std::move(invoke.responder));
    const auto read = answer_guarded(invoke.command, [&]() -> shell::Answer {
        command.start(app, CommandArgs(invoke.command, invoke.args), std::move(*responder));
        // This null only says that start ran; the real answer goes through the responder that
        // start received.
        return shell::Value(nullptr);
    });
    // This reject reaches the page only when the throw came before the responder was moved into
    // start's parameter; after that move the handle's Responder has no delivery, the reject is
    // dropped, and the moved-out one answers.
    if (!read) responder->reject(read.error());
}

}  // namespace

// For command "open_url", a std::exception with message "x" becomes "command open_url failed: x";
// any other thrown value gives just "command open_url failed".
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

// False means the name is not in the table; true means the row's form took the call, whether it
// answered already or will answer later.
bool command_dispatch(shell::App& app, shell::Invoke& invoke) {
    // Names compare byte for byte: no case folding, no trimming.
    const auto row = std::ranges::find(kCommands, std::string_view(invoke.command), &Command::name);
    if (row == kCommands.end()) return false;
    // Each alternative of the variant must match one lambda, so a new form without a lambda fails
    // to compile.
    std::visit(Overloaded{
                   [&](InPlace command) { answer_in_place(app, invoke, command); },
                   [&](OnBlockingPool command) { start_on_blocking_pool(app, invoke, command); },
                   [&](AsTask command) { start_zone_task(app, command, invoke); },
               },
               row->runs);
    return true;
}

}  // namespace velantrix_tavori_lib
