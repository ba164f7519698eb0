#include "velantrix_tavori_lib/startup_guard.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace velantrix_tavori_lib::startup_guard {
namespace {

// Linux thread names hold 15 bytes: the longest prefix that fits is set, and a
// naming failure is never fatal.
void name_this_thread(std::string_view name) {
    const std::string fitted(name.substr(0, 15));
    pthread_setname_np(pthread_self(), fitted.c_str());
}

}  // namespace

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
    try {
        std::thread([name = std::move(name), wait]() mutable {
            name_this_thread("startup-watchdog");
            watchdog(std::move(name), wait);
        }).detach();
    } catch (const std::system_error&) {
        // Without a watchdog the program runs with no time limit on its window.
    }
}

}  // namespace velantrix_tavori_lib::startup_guard
