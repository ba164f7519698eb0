// Reading outside JSON with the nesting limit: a flat array of empty objects,
// "[" + "{}," x n + "{}]", of 1, 4 and 16 MiB, the shape one unauthenticated
// control API message may have. The time must grow with the size, not with its
// square: printed with the ratio 16 MiB / 1 MiB. Times are the parsing thread's
// CPU time, so a busy machine does not blur the ratio.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <map>
#include <string>

#include "run_benchmarks.hpp"
#include "tavori_core/json.hpp"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kNesting = 64;
constexpr double kRatioTarget = 20.0;

std::string flat_array(std::size_t bytes) {
    std::string text = "[";
    while (text.size() + 3 + 3 <= bytes) text += "{},";
    return text + "{}]";
}

double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds per parse, by size in MiB.
std::map<std::int64_t, double>& seconds_by_mib() {
    static std::map<std::int64_t, double> seconds;
    return seconds;
}

void BM_ParseFlatArray(benchmark::State& state) {
    const std::string text = flat_array(static_cast<std::size_t>(state.range(0)) * kMiB);
    if (!tavori_core::json::parse_explained(text, kNesting))
        return state.SkipWithError("the array was not read");
    double total = 0;
    for (auto _ : state) {
        const double start = thread_cpu_seconds();
        auto parsed = tavori_core::json::parse_explained(text, kNesting);
        total += thread_cpu_seconds() - start;
        benchmark::DoNotOptimize(parsed);
    }
    seconds_by_mib()[state.range(0)] = total / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseFlatArray)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!bench_targets::initialize(argc, argv)) return 1;
    bench_targets::CountingReporter reporter;
    const int status = bench_targets::run_specified(reporter);
    const auto& seconds = seconds_by_mib();
    for (const auto& [mib, s] : seconds)
        std::printf("flat array of %lld MiB: %.1f ms of CPU\n", static_cast<long long>(mib), s * 1e3);
    if (seconds.contains(1) && seconds.contains(16))
        std::printf("time ratio 16 MiB / 1 MiB: %.1f (target at most %.0f)\n",
                    seconds.at(16) / seconds.at(1), kRatioTarget);
    return status;
}
