#pragma once
// Waiting for a condition in tests, and counting this process's threads by name,
// so a test can make sure the threads it started have ended before it does.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace tavori_testing {

// Polls `condition` every 2 ms until it holds or `limit` has passed.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// How many of this process's threads carry a name with this prefix.
inline std::size_t threads_named(std::string_view prefix) {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with(prefix)) ++count;
    }
    return count;
}

}  // namespace tavori_testing
