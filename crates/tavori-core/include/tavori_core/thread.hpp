#pragma once
// Starting threads. The system may refuse a new thread (no memory, a process or
// user limit); these helpers then run nothing and give the system's text back,
// so every caller says at its call site what that means for it: end the process,
// go on without the thread, or report the failure.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace tavori_core::thread {

struct Options {
    // Empty: the thread keeps the name it inherits.
    std::string name;
    // Zero: the system's default stack.
    std::size_t stack_bytes = 0;
};

using Body = std::move_only_function<void()>;

// Starts `body` on a new detached thread; it and what it holds are destroyed on
// that thread when it returns.
[[nodiscard]] std::expected<void, std::string> start_detached(Options options, Body body);

// Runs `body` on a new thread and waits until it has returned.
[[nodiscard]] std::expected<void, std::string> run_joined(Options options, Body body);

// start_detached for threads the process cannot do without: when none can be
// started, "failed to spawn thread: {system text}" on standard error, then abort.
void start_detached_or_abort(Options options, Body body);

// Names the calling thread. Linux holds 15 bytes of a name: the longest prefix
// that fits is set. A failure to name is ignored; it never stops the thread.
void name_this_thread(std::string_view name);

}  // namespace tavori_core::thread
