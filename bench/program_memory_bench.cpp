// The program's resident memory over time with 99 cards on 99 fake players that
// all play (each card polled, every status sent to the page): read every 5 s for
// 4 minutes, and its growth after the first minute (start-up done, the page's
// caches filled) as the slope of a least-squares line through the readings,
// in MiB a minute (target: under 0.1). The program with its
// web and network processes is shown beside it. The smoke round reads for 6 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "program_with_players.hpp"
#include "run_benchmarks.hpp"

namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr int kPlayers = 99;
const Seconds kDuration = bench_targets::full_or_smoke<Seconds>(240s, 6s);
const Seconds kSettled = bench_targets::full_or_smoke<Seconds>(60s, 2s);
const Seconds kEvery = bench_targets::full_or_smoke<Seconds>(5s, 1s);
constexpr double kTarget_MiB_per_min = 0.1;

struct Reading {
    double minutes;
    double program_mib;
    double family_mib;
};

// The least-squares slope of value over minutes, in MiB a minute.
template <typename Value>
double slope(const std::vector<Reading>& readings, Value value) {
    const double n = static_cast<double>(readings.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& r : readings) {
        const double y = value(r);
        sx += r.minutes;
        sy += y;
        sxx += r.minutes * r.minutes;
        sxy += r.minutes * y;
    }
    const double d = n * sxx - sx * sx;
    return d != 0 ? (n * sxy - sx * sy) / d : 0;
}

void ResidentMemoryWith99PlayingCards(benchmark::State& state) {
    for (auto _ : state) {
        tavori_bench::ProgramWithPlayers program(kPlayers, kPlayers);
        if (!program.unavailable().empty())
            return state.SkipWithError(program.unavailable().c_str());
        const auto start = Clock::now();
        std::vector<Reading> settled;
        double first_mib = 0;
        for (auto at = start; at - start <= kDuration; at += kEvery) {
            std::this_thread::sleep_until(at);
            const double minutes = std::chrono::duration<double>(at - start).count() / 60;
            const Reading r{minutes, tavori_bench::rss_mib(program.pid()),
                            tavori_bench::family_rss_mib(program.pid())};
            if (r.program_mib == 0) return state.SkipWithError("the program has ended");
            if (first_mib == 0) first_mib = r.program_mib;
            if (at - start >= kSettled) settled.push_back(r);
        }
        const double program_slope = slope(settled, [](const Reading& r) { return r.program_mib; });
        const double family_slope = slope(settled, [](const Reading& r) { return r.family_mib; });
        state.counters["program_MiB_per_min"] = program_slope;
        std::printf("\n99 playing cards: program %.1f MiB at the window, %.1f MiB after %.0f s; "
                    "after the first %.0f s it grows %.3f MiB a minute (with its web and network "
                    "processes %.3f, now %.1f MiB)\n",
                    first_mib, settled.back().program_mib,
                    std::chrono::duration<double>(kDuration).count(),
                    std::chrono::duration<double>(kSettled).count(), program_slope, family_slope,
                    settled.back().family_mib);
        bench_targets::print("99 playing cards, program's growth after the first minute",
                             program_slope, "MiB a minute", bench_targets::Goal::AtMost,
                             kTarget_MiB_per_min);
    }
}
BENCHMARK(ResidentMemoryWith99PlayingCards)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_targets::run_benchmarks(argc, argv);
}
