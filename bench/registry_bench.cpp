// The registry polling 99 fake players (in a process of their own) for a
// minute: the controller's CPU seconds per minute, its peak resident memory,
// snapshots per second, and the interval between two statuses of one player.
// TAVORI_BENCH_SECONDS shortens the run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "child_process.hpp"
#include "tavori_players/players.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPlayers = 99;

struct Arrivals {
    std::mutex mutex;
    std::map<std::string, std::vector<Clock::time_point>> by_id;
    std::size_t offline = 0;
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

void BM_Poll99Players(benchmark::State& state) {
    ChildProcess fake({TAVORI_FAKE_PLAYER_SERVER, std::to_string(kPlayers)});
    std::vector<tavori_players::PlayerCfg> players;
    for (int i = 0; i < kPlayers; ++i) {
        const std::string ip = fake.read_line();
        if (ip.empty()) {
            state.SkipWithError("the fake players did not start");
            return;
        }
        players.push_back({"card-" + std::to_string(i + 1), "Room " + std::to_string(i + 1), ip});
    }
    const char* env = std::getenv("TAVORI_BENCH_SECONDS");
    const int seconds = env != nullptr ? std::max(5, std::atoi(env)) : 60;

    auto arrivals = std::make_shared<Arrivals>();
    const tavori_players::Sink sink =
        std::make_shared<const std::function<void(tavori_players::Event)>>(
            [arrivals](tavori_players::Event e) {
                std::lock_guard lock(arrivals->mutex);
                arrivals->by_id[e.status.id].push_back(Clock::now());
                arrivals->offline += !e.status.snapshot.online;
            });
    for (auto _ : state) {
        const double cpu_start = cpu_seconds();
        tavori_players::set_players(sink, players);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        tavori_players::set_players(sink, {});
        const double cpu = cpu_seconds() - cpu_start;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        std::lock_guard lock(arrivals->mutex);
        std::vector<double> intervals;
        std::size_t events = 0;
        for (const auto& [id, times] : arrivals->by_id) {
            events += times.size();
            for (std::size_t i = 1; i < times.size(); ++i)
                intervals.push_back(
                    std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
        }
        std::sort(intervals.begin(), intervals.end());
        const auto at = [&](double q) {
            return intervals.empty()
                       ? 0.0
                       : intervals[std::min(intervals.size() - 1,
                                            static_cast<std::size_t>(q * intervals.size()))];
        };
        state.counters["cpu_s_per_min"] = cpu * 60.0 / seconds;
        state.counters["peak_rss_mb"] = peak_rss_mb();
        state.counters["snapshots_per_s"] = static_cast<double>(events) / seconds;
        state.counters["p50_interval_ms"] = at(0.5);
        state.counters["p99_interval_ms"] = at(0.99);
        state.counters["offline"] = static_cast<double>(arrivals->offline);
        std::printf(
            "\n99 players for %d s: CPU %.2f s/min (target <= 1.2), peak RSS %.1f MB (target <= "
            "40), "
            "%.1f snapshots/s, interval p50 %.0f ms, p99 %.0f ms (target <= snapshot time + 1600 "
            "ms), "
            "offline snapshots %zu\n",
            seconds, cpu * 60.0 / seconds, peak_rss_mb(), static_cast<double>(events) / seconds,
            at(0.5), at(0.99), arrivals->offline);
    }
}
BENCHMARK(BM_Poll99Players)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
