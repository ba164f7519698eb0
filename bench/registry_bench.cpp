// The registry polling 99 fake players (in a process of their own) against the
// same snapshots taken alone: as many snapshots a second of the same players,
// in turn, by a few threads. The two alternate in rounds, so a change of
// load on a shared machine falls on both. Prints the controller's CPU seconds
// per minute for each, their ratio, peak resident memory, snapshots per second
// and the interval between two statuses of one player.
// TAVORI_BENCH_SECONDS sets the registry's polling time (default 60 s); the
// snapshots alone take as long again. The smoke round polls for 2 s in one round.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "run_benchmarks.hpp"
#include "tavori_players/players.hpp"
#include "tavori_sonos/device.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
constexpr int kPlayers = 99;
const int kRounds = bench_targets::full_or_smoke(3, 1);
constexpr int kSmokeSeconds = 2;
constexpr int kAloneThreads = 8;

struct Arrivals {
    std::mutex mutex;
    std::map<std::string, std::vector<Clock::time_point>> by_id;
    std::size_t offline = 0;
};

// CPU time and snapshots of one measured stretch, with each snapshot's time
// where it was taken alone.
struct Phase {
    double cpu_s = 0;
    double seconds = 0;
    std::size_t snapshots = 0;
    std::vector<double> snapshot_ms;

    double cpu_s_per_min() const { return seconds > 0 ? cpu_s * 60.0 / seconds : 0; }
    double per_second() const { return seconds > 0 ? static_cast<double>(snapshots) / seconds : 0; }
    Phase& operator+=(const Phase& other) {
        cpu_s += other.cpu_s;
        seconds += other.seconds;
        snapshots += other.snapshots;
        snapshot_ms.insert(snapshot_ms.end(), other.snapshot_ms.begin(), other.snapshot_ms.end());
        return *this;
    }
};

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The registry polls every player for `seconds`; the intervals between two
// statuses of one player are added to `intervals`.
Phase run_registry(const std::vector<tavori_players::PlayerCfg>& players,
                   const tavori_players::Sink& sink, Arrivals& arrivals, Seconds seconds,
                   std::vector<double>& intervals) {
    {
        std::lock_guard lock(arrivals.mutex);
        arrivals.by_id.clear();
    }
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    tavori_players::set_players(sink, players);
    std::this_thread::sleep_for(seconds);
    tavori_players::set_players(sink, {});
    Phase phase{cpu_seconds() - cpu_start, Seconds(Clock::now() - start).count(), 0, {}};
    // Threads inside a snapshot when they were stopped send it first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::lock_guard lock(arrivals.mutex);
    for (const auto& [id, times] : arrivals.by_id) {
        phase.snapshots += times.size();
        for (std::size_t i = 1; i < times.size(); ++i)
            intervals.push_back(
                std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    }
    return phase;
}

// A few threads take `rate` snapshots a second of the players in turn for
// `seconds`: each takes the next free time slot and waits for it, so a slow
// answer does not lower the rate.
Phase run_alone(const std::vector<tavori_players::PlayerCfg>& players, double rate,
                Seconds seconds) {
    const auto step = std::chrono::duration_cast<Clock::duration>(Seconds(1.0 / rate));
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(seconds);
    std::atomic<std::size_t> next_slot{0};
    std::vector<std::vector<double>> taken_ms(kAloneThreads);
    const auto take = [&](std::vector<double>& times) {
        for (;;) {
            const std::size_t slot = next_slot++;
            const auto at = start + step * static_cast<std::int64_t>(slot);
            if (at >= end) return;
            std::this_thread::sleep_until(at);
            const auto began = Clock::now();
            auto snap = tavori_sonos::device::snapshot(players[slot % players.size()].ip);
            benchmark::DoNotOptimize(snap);
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
        }
    };
    std::vector<std::thread> threads;
    for (auto& times : taken_ms) threads.emplace_back(take, std::ref(times));
    for (auto& t : threads) t.join();
    Phase phase;
    for (const auto& times : taken_ms)
        phase.snapshot_ms.insert(phase.snapshot_ms.end(), times.begin(), times.end());
    phase.cpu_s = cpu_seconds() - cpu_start;
    phase.seconds = Seconds(Clock::now() - start).count();
    phase.snapshots = next_slot.load() - kAloneThreads;  // each thread's last slot was past the end
    return phase;
}

double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0.0;
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()))];
}

// The cards of 99 fake players started in `fake`; empty when they did not start.
std::vector<tavori_players::PlayerCfg> cards_of(ChildProcess& fake) {
    std::vector<tavori_players::PlayerCfg> players;
    for (int i = 0; i < kPlayers; ++i) {
        const std::string ip = fake.read_line();
        if (ip.empty()) return {};
        players.push_back({"card-" + std::to_string(i + 1), "Room " + std::to_string(i + 1), ip});
    }
    return players;
}

void BM_Poll99Players(benchmark::State& state) {
    const char* env = std::getenv("TAVORI_BENCH_SECONDS");
    const int seconds = bench_targets::smoke_mode() ? kSmokeSeconds
                        : env != nullptr            ? std::max(6, std::atoi(env))
                                                    : 60;
    const Seconds share(static_cast<double>(seconds) / kRounds);

    auto arrivals = std::make_shared<Arrivals>();
    const tavori_players::Sink sink =
        std::make_shared<const std::function<void(tavori_players::Event)>>(
            [arrivals](tavori_players::Event e) {
                std::lock_guard lock(arrivals->mutex);
                arrivals->by_id[e.status.id].push_back(Clock::now());
                arrivals->offline += !e.status.snapshot.online;
            });
    for (auto _ : state) {
        Phase registry, alone;
        std::vector<double> intervals;
        ChildProcess fake({TAVORI_FAKE_PLAYER_SERVER, std::to_string(kPlayers)});
        const auto players = cards_of(fake);
        if (players.empty()) {
            state.SkipWithError("the fake players did not start");
            return;
        }
        for (int round = 0; round < kRounds; ++round) {
            const Phase polled = run_registry(players, sink, *arrivals, share, intervals);
            registry += polled;
            alone += run_alone(players, polled.per_second(), share);
        }
        std::sort(intervals.begin(), intervals.end());
        std::sort(alone.snapshot_ms.begin(), alone.snapshot_ms.end());
        const double ratio = registry.cpu_s_per_min() / alone.cpu_s_per_min();
        state.counters["cpu_s_per_min"] = registry.cpu_s_per_min();
        state.counters["alone_cpu_s_per_min"] = alone.cpu_s_per_min();
        state.counters["cpu_ratio"] = ratio;
        state.counters["peak_rss_mb"] = peak_rss_mb();
        state.counters["snapshots_per_s"] = registry.per_second();
        state.counters["p50_interval_ms"] = quantile(intervals, 0.5);
        state.counters["p99_interval_ms"] = quantile(intervals, 0.99);
        state.counters["offline"] = static_cast<double>(arrivals->offline);
        std::printf(
            "\n99 players for %d s in %d rounds, against the same snapshots taken alone:\n"
            "  registry:  CPU %.2f s/min, %.1f snapshots/s, interval p50 %.0f ms, p99 %.0f ms, "
            "offline snapshots %zu\n"
            "  alone:     CPU %.2f s/min, %.1f snapshots/s, snapshot p99 %.0f ms\n",
            seconds, kRounds, registry.cpu_s_per_min(), registry.per_second(),
            quantile(intervals, 0.5), quantile(intervals, 0.99), arrivals->offline,
            alone.cpu_s_per_min(), alone.per_second(), quantile(alone.snapshot_ms, 0.99));
        // The CPU is judged against the same snapshots taken alone in this run: an
        // absolute figure follows the machine's speed and load, and no run here met one.
        bench_targets::print("registry CPU against the snapshots alone", ratio, "",
                             bench_targets::Goal::AtMost, 1.3);
        bench_targets::print("interval p99 beyond a snapshot's p99",
                             quantile(intervals, 0.99) - quantile(alone.snapshot_ms, 0.99), "ms",
                             bench_targets::Goal::AtMost, 1600);
        bench_targets::print("peak RSS", peak_rss_mb(), "MB", bench_targets::Goal::AtMost, 40);
    }
}
BENCHMARK(BM_Poll99Players)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_targets::run_benchmarks(argc, argv);
}
