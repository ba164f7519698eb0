#pragma once
// The start-up watchdog: when the page has not asked for its window within 45
// seconds of start-up, the process says so on standard error and ends with exit
// code 5, at once (no window state is saved).
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

namespace velantrix_tavori_lib::startup_guard {

// Set (sequentially consistent) once the window "main" was shown and focused;
// never reset.
inline std::atomic<bool> MAIN_SHOWN{false};

inline constexpr std::chrono::seconds kLimit{45};
inline constexpr int kExitCode = 5;

// The two-paragraph message written when the window never came up.
std::string expiry_message(std::string_view product_name);

// Starts the detached thread "startup-watchdog" and returns at once; when the
// thread cannot be started the program runs without a watchdog. `already_elapsed`
// is a test seam: that much of the limit counts as passed before the thread
// sleeps (zero in production).
void install(std::string name, std::chrono::milliseconds already_elapsed = {});

// Body of the watchdog thread: sleeps `wait`, then returns when MAIN_SHOWN is
// set, or writes the message and ends the process with kExitCode.
void watchdog(std::string name, std::chrono::milliseconds wait = kLimit);

}  // namespace velantrix_tavori_lib::startup_guard
