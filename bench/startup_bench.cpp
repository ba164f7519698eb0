// Start-up of the real program under Xvfb (own display and session bus, fresh
// HOME): the time from process start to its window being mapped, which happens
// when the page asks "show_main_window", and the resident memory 5 s after start
// (the program's own process, and together with the web view's helper processes).
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop_session.hpp"

namespace {

using namespace std::chrono_literals;
using velantrix_tavori_test::DesktopSession;
using velantrix_tavori_test::X11Client;

// One display and bus for all runs, ended (with its Xvfb and bus) when the program exits.
DesktopSession& session() {
    static DesktopSession s;
    return s;
}

// VmRSS of one process in KiB; 0 when it is gone.
long rss_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The processes of a process group (the program and the web view's helpers).
long group_rss_kib(int group) {
    long total = 0;
    DIR* proc = opendir("/proc");
    while (auto* entry = proc != nullptr ? readdir(proc) : nullptr) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        int parent = 0, pgrp = 0;
        fields >> state >> parent >> pgrp;
        if (pgrp == group) total += rss_kib(pid);
    }
    if (proc != nullptr) closedir(proc);
    return total;
}

void StartToWindowShown(benchmark::State& state) {
    if (!session().unavailable().empty()) {
        state.SkipWithError(session().unavailable().c_str());
        return;
    }
    X11Client x11(session().display());
    for (auto _ : state) {
        x11.watch_maps();
        const auto start = std::chrono::steady_clock::now();
        auto program = session().start_program();
        const bool shown = x11.wait_for_map(program->pid(), 30s);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!shown) {
            state.SkipWithError("the window was not shown");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        program->kill_now();
    }
}
BENCHMARK(StartToWindowShown)
    ->Iterations(1)
    ->Repetitions(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);

void ResidentMemoryFiveSecondsAfterStart(benchmark::State& state) {
    if (!session().unavailable().empty()) {
        state.SkipWithError(session().unavailable().c_str());
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto program = session().start_program();
        std::this_thread::sleep_until(start + 5s);
        state.counters["program_KiB"] = static_cast<double>(rss_kib(program->pid()));
        state.counters["with_helpers_KiB"] = static_cast<double>(group_rss_kib(program->pid()));
        program->kill_now();
    }
}
BENCHMARK(ResidentMemoryFiveSecondsAfterStart)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
