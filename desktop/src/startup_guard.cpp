#include "velantrix_tavori_lib/startup_guard.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tavori_core/thread.hpp"

namespace velantrix_tavori_lib::startup_guard {

std::string expiry_message(std::string_view product_name) {
    return fmt::format(
        "{} could not bring up its window within {} seconds and will close.\n\n"
        "Please start it again. If this keeps happening, check that WebKitGTK (the system web "
        "view) is installed and working.",
        product_name, kLimit.count());
}

void watchdog(std::string name, std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait);
    if (MAIN_SHOWN.load(std::memory_order_seq_cst)) return;
    const auto message = expiry_message(name) + "\n";
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
    // At once: the event loop keeps running underneath and nothing is saved.
    std::_Exit(kExitCode);
}

void install(std::string name, std::chrono::milliseconds already_elapsed) {
    const auto wait = std::max(std::chrono::milliseconds(kLimit) - already_elapsed,
                               std::chrono::milliseconds::zero());
    // Without a watchdog the program runs with no time limit on its window.
    (void)tavori_core::thread::start_detached(
        {.name = "startup-watchdog"},
        [name = std::move(name), wait]() mutable { watchdog(std::move(name), wait); });
}

}  // namespace velantrix_tavori_lib::startup_guard
