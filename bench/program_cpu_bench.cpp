// What the program costs while it shows its cards: CPU time (in percent of one
// core) and resident memory of the program together with every process it
// started (WebKit's web and network processes), over 30 s in the real window,
// with 3 cards on stopped fake players, 3 cards of which one plays, and 99 cards
// that all play. A playing card's position runs on with the page's clock, so the
// page redraws it while the card plays. Targets: one playing card at most 3 % and
// within 2 points of the stopped figure; 99 playing at most 15 %. Each program is
// read after it has settled for 10 s. The smoke round reads 2 s after 1 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "program_with_players.hpp"
#include "run_benchmarks.hpp"

namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::seconds;
using Clock = std::chrono::steady_clock;

const Seconds kSettle = bench_targets::full_or_smoke<Seconds>(10s, 1s);
const Seconds kMeasured = bench_targets::full_or_smoke<Seconds>(30s, 2s);
constexpr double kOnePlayingTarget = 3;
constexpr double kAboveStoppedTarget = 2;
constexpr double kAllPlayingTarget = 15;

// The stopped figure, for the one-playing case that follows it.
std::optional<double>& stopped_percent() {
    static std::optional<double> percent;
    return percent;
}

void CpuAndMemoryWhileCardsShow(benchmark::State& state) {
    const int cards = static_cast<int>(state.range(0));
    const int playing = static_cast<int>(state.range(1));
    for (auto _ : state) {
        tavori_bench::ProgramWithPlayers program(cards, playing);
        if (!program.unavailable().empty())
            return state.SkipWithError(program.unavailable().c_str());
        std::this_thread::sleep_for(kSettle);
        const auto before = tavori_bench::family_ticks(program.pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(kMeasured);
        const auto after = tavori_bench::family_ticks(program.pid());
        const double percent = tavori_bench::core_percent(before, after, Clock::now() - start);
        const double mib = tavori_bench::family_rss_mib(program.pid());
        state.counters["cpu_percent"] = percent;
        state.counters["resident_MiB"] = mib;
        std::printf("\n%d cards, %d playing: %.1f %% of a core over %.0f s, %.1f MiB resident "
                    "(program %.1f MiB) in %zu processes\n",
                    cards, playing, percent, std::chrono::duration<double>(kMeasured).count(),
                    mib, tavori_bench::rss_mib(program.pid()), after.size());
        if (playing == 0) {
            stopped_percent() = percent;
            continue;
        }
        const auto figure = std::to_string(cards) + " cards, " + std::to_string(playing) +
                            " playing, CPU with child processes";
        bench_targets::print(figure.c_str(), percent, "% of a core", bench_targets::Goal::AtMost,
                             playing == 1 ? kOnePlayingTarget : kAllPlayingTarget);
        if (playing == 1 && stopped_percent())
            bench_targets::print("3 cards, 1 playing, CPU above 3 stopped", percent - *stopped_percent(),
                                 "points", bench_targets::Goal::AtMost, kAboveStoppedTarget);
    }
}
BENCHMARK(CpuAndMemoryWhileCardsShow)
    ->ArgNames({"cards", "playing"})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Args({99, 99})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_targets::run_benchmarks(argc, argv);
}
