// Start-up of the real program under Xvfb (own display and session bus, fresh
// HOME): the time from process start to its window being mapped, which happens
// when the page asks "show_main_window", and the resident memory 5 s after start
// (the program's own process, and together with the web view's helper processes).
// The smoke round starts each program once and reads the memory after 1 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "desktop_session.hpp"
#include "process_table.hpp"
#include "run_benchmarks.hpp"

namespace {

using namespace std::chrono_literals;
using velantrix_tavori_test::DesktopSession;
using velantrix_tavori_test::WebDriver;
using velantrix_tavori_test::X11Client;
using Json = nlohmann::json;
using tavori_bench::processes;
using tavori_bench::rss_kib;

const int kStarts = bench_targets::full_or_smoke(10, 1);
const int kPhaseReadings = bench_targets::full_or_smoke(5, 1);
const int kMemoryReadings = bench_targets::full_or_smoke(3, 1);
const std::chrono::seconds kMemoryReadAfter =
    bench_targets::full_or_smoke<std::chrono::seconds>(5s, 1s);

// Every run's start-to-window time in seconds, by program (0 page, 1 empty page), for
// the difference printed at the end.
std::array<std::vector<double>, 2>& shown_times() {
    static std::array<std::vector<double>, 2> times;
    return times;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One display and bus for all runs, ended (with its Xvfb and bus) when the program exits.
DesktopSession& session() {
    static DesktopSession s;
    return s;
}

// The processes of a process group (the program and the web view's helpers).
long group_rss_kib(int group) {
    long total = 0;
    for (const auto& process : processes())
        if (process.group == group) total += rss_kib(process.pid);
    return total;
}

// From process start to the window being mapped, for the program given as the
// benchmark's argument: 0 the real page, 1 the empty page (asks for the window at
// once). Both run in the same session, one after the other, so that the difference
// is what the page itself costs on this machine.
void StartToWindowShown(benchmark::State& state) {
    if (!session().unavailable().empty()) {
        state.SkipWithError(session().unavailable().c_str());
        return;
    }
    const bool empty_page = state.range(0) == 1;
    const std::string binary = empty_page ? TAVORI_EMPTY_PAGE_PROGRAM : VELANTRIX_TAVORI_PROGRAM;
    state.SetLabel(empty_page ? "empty page" : "page");
    X11Client x11(session().display());
    for (auto _ : state) {
        x11.watch_maps();
        const auto start = std::chrono::steady_clock::now();
        auto program = session().start_program({}, "program", binary);
        const bool shown = x11.wait_for_map(program->pid(), 30s);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!shown) {
            state.SkipWithError("the window was not shown");
            break;
        }
        const double seconds = std::chrono::duration<double>(elapsed).count();
        state.SetIterationTime(seconds);
        shown_times()[empty_page ? 1 : 0].push_back(seconds);
        program->kill_now();
    }
}
BENCHMARK(StartToWindowShown)
    ->ArgName("empty_page")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(kStarts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);

// Where the page's part goes, read from its performance timeline in the real web view
// (the program started by the web driver): each counter is milliseconds from the
// page's time origin, and before_page the time from asking the driver for the
// program to that origin (program start, web view processes, the driver's own part).
constexpr const char* kReadPhases = R"(
const done = arguments[arguments.length - 1];
const mark = (name) => performance.getEntriesByName(name, 'mark')[0]?.startTime;
const look = () => {
  if (mark('tavori:mounted') === undefined) return setTimeout(look, 20);
  const navigation = performance.getEntriesByType('navigation')[0];
  const resource = (extension) => performance.getEntriesByType('resource')
    .find((entry) => entry.name.endsWith(extension))?.responseEnd ?? -1;
  done({
    timeOrigin: performance.timeOrigin,
    document: navigation?.responseEnd ?? -1,
    stylesheet: resource('.css'),
    script: resource('.js'),
    evaluating: mark('tavori:evaluating'),
    evaluated: mark('tavori:evaluated'),
    mounted: mark('tavori:mounted'),
  });
};
look();
)";

void PagePhases(benchmark::State& state) {
    if (!session().unavailable().empty()) {
        state.SkipWithError(session().unavailable().c_str());
        return;
    }
    for (auto _ : state) {
        const auto asked = std::chrono::duration<double, std::milli>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        WebDriver driver(session(), {});
        if (!driver.ready()) {
            state.SkipWithError(driver.unavailable().c_str());
            break;
        }
        const Json phases = driver.execute_async(kReadPhases);
        if (!phases.contains("mounted")) {
            state.SkipWithError(("no phases: " + phases.dump()).c_str());
            break;
        }
        state.counters["before_page_ms"] = phases["timeOrigin"].get<double>() - asked;
        for (const char* phase :
             {"document", "stylesheet", "script", "evaluating", "evaluated", "mounted"})
            state.counters[std::string(phase) + "_ms"] = phases[phase].get<double>();
    }
}
BENCHMARK(PagePhases)->Iterations(1)->Repetitions(kPhaseReadings)->ReportAggregatesOnly(true);

void ResidentMemoryFiveSecondsAfterStart(benchmark::State& state) {
    if (!session().unavailable().empty()) {
        state.SkipWithError(session().unavailable().c_str());
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto program = session().start_program();
        std::this_thread::sleep_until(start + kMemoryReadAfter);
        state.counters["program_KiB"] = static_cast<double>(rss_kib(program->pid()));
        state.counters["with_helpers_KiB"] = static_cast<double>(group_rss_kib(program->pid()));
        program->kill_now();
    }
}
BENCHMARK(ResidentMemoryFiveSecondsAfterStart)
    ->Iterations(1)
    ->Repetitions(kMemoryReadings)
    ->Unit(benchmark::kSecond)
    ->ReportAggregatesOnly(true);

}  // namespace

// The benchmarks, then the page's own cost: the median start-to-window time of the
// page less that of the empty page, both measured in this run.
int main(int argc, char** argv) {
    if (!bench_targets::initialize(argc, argv)) return 1;
    bench_targets::CountingReporter reporter;
    const int status = bench_targets::run_specified(reporter);
    const auto& times = shown_times();
    if (!times[0].empty() && !times[1].empty()) {
        const double page = median(times[0]) * 1000, empty = median(times[1]) * 1000;
        std::printf("start to window shown, median: page %.0f ms, empty page %.0f ms, "
                    "difference %.0f ms\n",
                    page, empty, page - empty);
    }
    return status;
}
