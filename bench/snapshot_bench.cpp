// Snapshot latency and CPU per snapshot against a fake player in its own
// process, beside the npm package "sonos" reading the same facts (transport
// state, position info, volume, mute, media info) from the same fake player.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "child_process.hpp"
#include "run_benchmarks.hpp"
#include "tavori_sonos/device.hpp"

namespace {

// One client's figures: latency percentiles in microseconds, and CPU time per snapshot with its
// user part kept apart so that main can print the kernel part as the difference.
struct Stats {
    double p50_us = 0, p99_us = 0, cpu_us = 0, user_us = 0;
};

// Set by main before the benchmarks run; fake_ip is the first line the fake player prints, and
// both our client and the Node script query it.
ChildProcess* fake = nullptr;
std::string fake_ip;
// Written by the last run of BM_SnapshotOurs and read by main after run_specified returns, for the
// comparison with the npm package.
Stats ours;
// Snapshots measured, by our client and by the npm package alike.
const int kSnapshots = bench_targets::full_or_smoke(2000, 20);

double seconds_us(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
}

// Whole-process user plus system time, so any other thread's CPU in this process is counted too.
double process_cpu_us() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds_us(usage.ru_utime) + seconds_us(usage.ru_stime);
}

double process_user_us() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds_us(usage.ru_utime);
}

void BM_SnapshotOurs(benchmark::State& state) {
    // Twenty untimed snapshots first, so that first-contact costs are kept out of the percentiles
    // and the CPU figure.
    for (int i = 0; i < 20; ++i) (void)tavori_sonos::device::snapshot(fake_ip);
    std::vector<double> latencies;
    const double cpu_start = process_cpu_us();
    const double user_start = process_user_us();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto snap = tavori_sonos::device::snapshot(fake_ip);
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count());
        // A skipped run is counted by CountingReporter, so in the smoke round a silent fake player
        // makes the program exit with 1.
        if (!snap.online || snap.title.empty()) state.SkipWithError("fake player did not answer");
        benchmark::DoNotOptimize(snap);
    }
    // The process CPU used over the loop, divided by the number of snapshots timed; with
    // Iterations(kSnapshots) that number is kSnapshots.
    const double cpu = (process_cpu_us() - cpu_start) / static_cast<double>(latencies.size());
    const double user = (process_user_us() - user_start) / static_cast<double>(latencies.size());
    std::sort(latencies.begin(), latencies.end());
    // Index floor(q*n), capped at n-1. With n = 2000, q = 0.99 gives index 1980. In the smoke
    // round n = 20, so 0.99*20 = 19.8 gives index 19, the slowest snapshot.
    const auto at = [&](double q) {
        return latencies[std::min(latencies.size() - 1,
                                  static_cast<std::size_t>(q * latencies.size()))];
    };
    ours = {at(0.5), at(0.99), cpu, user};
    state.counters["p50_us"] = ours.p50_us;
    state.counters["p99_us"] = ours.p99_us;
    state.counters["cpu_us"] = ours.cpu_us;
}
// A fixed iteration count, so the smoke round's minimum-time flag does not shorten this benchmark.
BENCHMARK(BM_SnapshotOurs)->Iterations(kSnapshots)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Runs the Node client and reads its one JSON line.
bool node_stats(Stats& out, int count) {
    const char* modules = std::getenv("TAVORI_BENCH_NODE_MODULES");
    // Without the variable, the comparison is skipped and only our figures are reported.
    if (modules == nullptr) return false;
    const std::string command = std::string("node ") + TAVORI_BENCH_DIR +
                                "/node/snapshot_sonos.cjs " + modules + " " + fake_ip + " " +
                                std::to_string(count);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    // The first line must match this format exactly, with the keys in this order and no spaces; a
    // partial match counts as failure.
    return read && std::sscanf(line, "{\"p50_us\":%lf,\"p99_us\":%lf,\"cpu_us_per_snapshot\":%lf}",
                               &out.p50_us, &out.p99_us, &out.cpu_us) == 3;
}

}  // namespace

int main(int argc, char** argv) {
    fake = new ChildProcess({TAVORI_FAKE_PLAYER_SERVER, "1"});
    fake_ip = fake->read_line();
    if (fake_ip.empty()) {
        std::fprintf(stderr, "snapshot_bench: the fake player did not start\n");
        return 1;
    }
    if (!bench_targets::initialize(argc, argv)) return 1;
    bench_targets::CountingReporter reporter;
    // The exit code comes only from the benchmarks, so a Node failure after this point does not
    // change it.
    const int status = bench_targets::run_specified(reporter);

    Stats node;
    if (!node_stats(node, kSnapshots)) {
        std::printf("\nnpm \"sonos\" not run (TAVORI_BENCH_NODE_MODULES unset or node failed)\n");
    } else {
        std::printf(
            "\nsnapshot, fake player in its own process:\n"
            "  ours:        p50 %8.1f us  p99 %8.1f us  CPU %7.1f us/snapshot (user %.1f, kernel "
            "%.1f)\n"
            "  npm sonos:   p50 %8.1f us  p99 %8.1f us  CPU %7.1f us/snapshot\n",
            ours.p50_us, ours.p99_us, ours.cpu_us, ours.user_us, ours.cpu_us - ours.user_us,
            node.p50_us, node.p99_us, node.cpu_us);
        // The ratio is ours over npm's, and the target is at most 0.05. For example, 40 us against
        // 1000 us gives 0.04, which is met. Figures are printed when the program exits.
        bench_targets::print("snapshot CPU, ours against npm sonos", ours.cpu_us / node.cpu_us, "",
                             bench_targets::Goal::AtMost, 0.05);
        bench_targets::print("snapshot p50 latency, ours against npm sonos",
                             ours.p50_us / node.p50_us, "", bench_targets::Goal::AtMost, 0.5);
    }
    delete fake;
    return status;
}
