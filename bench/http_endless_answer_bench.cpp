// The HTTP client's resident peak while it reads an endless answer up to the
// 128 MiB cap and refuses it: an endless body after a complete head, and an
// endless head. The client runs in a process of its own (this program started
// again), so the figure is the request's alone: the peak resident size (VmHWM,
// reset just before the request) above the resident size before it. The target
// is the cap and one read, with the allocator's small blocks and the kernel
// count's grain (kSmallBlocksAndCountSlack); nothing is judged in the smoke round.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "child_process.hpp"
#include "process_table.hpp"
#include "run_benchmarks.hpp"
#include "tavori_core/http.hpp"
#include "tavori_testing/loopback_server.hpp"

namespace {

namespace http = tavori_core::http;
using namespace std::chrono_literals;

constexpr std::string_view kFetchFlag = "--fetch";
constexpr double kKiBPerMiB = 1024;
// Beside the buffer: its first growths (16 to 64 KiB) come from the heap,
// which keeps them once freed (up to 112 KiB), and the kernel keeps a
// process's resident count per CPU, folded in batches of 32 pages, so a peak
// read on one CPU is exact to 128 KiB either way.
constexpr std::size_t kSmallBlocksAndCountSlack = 112 * 1024 + 32 * 4096;
constexpr double kTargetMiB =
    static_cast<double>(http::kBodyCap + http::kReadChunk + kSmallBlocksAndCountSlack) /
    (kKiBPerMiB * kKiBPerMiB);

// Keeps the resident count on one CPU's batch.
void pin_to_this_cpu() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    (void)sched_setaffinity(0, sizeof one, &one);
}

constexpr std::size_t kWarmUpCap = http::kReadChunk;

// The client process's body: one GET, then "<peak KiB above the start> <refused
// as too large>". A first GET with a small cap takes the same path, refusal and
// its warning included, so the code and the logger it first touches are not
// in the figure.
int fetch(const char* url) {
    pin_to_this_cpu();
    (void)http::request("GET", url, std::nullopt, {},
                        {.read_timeout = 10s, .deadline = 60s, .cap = kWarmUpCap});
    const int self = static_cast<int>(getpid());
    const long before = tavori_bench::status_kib(self, "VmRSS:");
    tavori_bench::reset_peak(self);
    const auto response =
        http::request("GET", url, std::nullopt, {}, {.read_timeout = 10s, .deadline = 60s});
    const long peak = tavori_bench::status_kib(self, "VmHWM:");
    const bool refused = !response && response.error().cause == http::Cause::TooLarge;
    std::printf("%ld %d\n", peak - before, refused ? 1 : 0);
    return 0;
}

void BM_EndlessAnswerPeak(benchmark::State& state) {
    const bool endless_head = state.range(0) == 1;
    const std::string head =
        endless_head ? "HTTP/1.1 200 OK\r\nX-Filler: " : "HTTP/1.1 200 OK\r\n\r\n";
    tavori_testing::LoopbackServer server(tavori_testing::LoopbackServer::stream_endless(head));
    double peak_mib = 0;
    for (auto _ : state) {
        ChildProcess client({"/proc/self/exe", std::string(kFetchFlag), server.url("/endless")});
        if (!client.running()) return state.SkipWithError("the client did not start");
        long peak_kib = 0;
        int refused = 0;
        if (std::sscanf(client.read_line().c_str(), "%ld %d", &peak_kib, &refused) != 2 || !refused)
            return state.SkipWithError("the answer was not refused at its cap");
        peak_mib = static_cast<double>(peak_kib) / kKiBPerMiB;
    }
    state.counters["peak_MiB"] = peak_mib;
    if (bench_targets::smoke_mode()) return;
    bench_targets::print(endless_head ? "endless head, peak above the start"
                                      : "endless body, peak above the start",
                         peak_mib, "MiB", bench_targets::Goal::AtMost, kTargetMiB);
}
BENCHMARK(BM_EndlessAnswerPeak)
    ->ArgName("endless_head")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == kFetchFlag) return fetch(argv[2]);
    return bench_targets::run_benchmarks(argc, argv);
}
