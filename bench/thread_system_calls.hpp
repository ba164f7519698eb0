#pragma once
// The system calls of one thread of this process, counted by Debian's strace
// (-c) while it is attached: what a server's thread asks of the kernel per
// request, measured rather than claimed.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.hpp"

// The id of this process's one thread whose name begins with `prefix`, once
// there is exactly one (an earlier one may still be ending); nothing after `limit`.
inline std::optional<pid_t> only_thread_named(std::string_view prefix,
                                               std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        std::vector<pid_t> found;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name.starts_with(prefix)) found.push_back(std::stoi(task.path().filename()));
        }
        if (found.size() == 1) return found.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

class ThreadSystemCalls {
  public:
    // Attaches strace to the thread; returns once it is attached (or failed to).
    explicit ThreadSystemCalls(pid_t tid) : strace_(start(tid)) {
        // Its lines before the count: at most an error, or the attach.
        for (int i = 0; i < 8 && strace_.running(); ++i) {
            const std::string line = strace_.read_line();
            if (line.find("attached") != std::string::npos) {
                attached_ = true;
                break;
            }
            if (line.empty()) break;
        }
    }
    ThreadSystemCalls(const ThreadSystemCalls&) = delete;
    ThreadSystemCalls& operator=(const ThreadSystemCalls&) = delete;

    bool attached() const { return attached_; }

    // Detaches strace: the calls it counted, or nothing when it could not say.
    std::optional<std::uint64_t> stop() {
        if (!attached_) return std::nullopt;
        ::kill(strace_.pid(), SIGINT);
        // Its table ends with "100.00 <seconds> <usecs/call> <calls> [<errors>] total".
        for (int i = 0; i < 400; ++i) {
            const std::string line = strace_.read_line();
            std::istringstream words(line);
            std::vector<std::string> word;
            for (std::string w; words >> w;) word.push_back(w);
            if (word.size() >= 5 && word.back() == "total") return std::stoull(word[3]);
        }
        return std::nullopt;
    }

  private:
    static ChildProcess start(pid_t tid) {
        // Where Yama allows tracing only by ancestors, our child may trace us too.
        (void)::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        return ChildProcess({"/bin/sh", "-c",
                             "exec strace -c -p " + std::to_string(tid) + " 2>&1"});
    }

    ChildProcess strace_;
    bool attached_ = false;
};
