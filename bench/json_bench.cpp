// Reading outside JSON with the nesting limit: a control API request, and a
// flat array of empty objects, "[" + "{}," x n + "{}]", of 1, 4 and 16 MiB. The time must grow with
// the size, not with its square: printed with the ratio 16 MiB / 1 MiB. The limit is counted in the
// same pass that builds the value, so it costs next to nothing beyond the reader's own plain parse,
// which is measured beside it. Times are the parsing thread's CPU time, so a busy machine does not
// blur the ratios.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <map>
#include <string>

#include "run_benchmarks.hpp"
#include "tavori_core/json.hpp"

namespace {

using tavori_core::json::Json;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kNesting = 64;
constexpr double kRatioTarget = 20.0;
// The limited parse's time as a share of the plain parse's, in percent.
constexpr double kOverPlainTarget = 125.0;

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

enum class Reader { Limited, Plain };

// CPU seconds per parse, by reader and size in MiB.
std::map<std::pair<Reader, std::int64_t>, double>& seconds_by_mib() {
    static std::map<std::pair<Reader, std::int64_t>, double> seconds;
    return seconds;
}

// CPU seconds per parse of the request, by reader.
std::map<Reader, double>& request_seconds() {
    static std::map<Reader, double> seconds;
    return seconds;
}

bool parse(Reader reader, const std::string& text) {
    if (reader == Reader::Limited)
        return tavori_core::json::parse_explained(text, kNesting).has_value();
    return !Json::parse(text, nullptr, false).is_discarded();
}

void parse_flat_array(benchmark::State& state, Reader reader) {
    const std::string text = flat_array(static_cast<std::size_t>(state.range(0)) * kMiB);
    if (!parse(reader, text)) return state.SkipWithError("the array was not read");
    double total = 0;
    for (auto _ : state) {
        const double start = thread_cpu_seconds();
        benchmark::DoNotOptimize(parse(reader, text));
        total += thread_cpu_seconds() - start;
    }
    seconds_by_mib()[{reader, state.range(0)}] = total / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// A request as a console sends it, parsed as every control API message is.
void parse_request(benchmark::State& state, Reader reader) {
    const std::string text =
        R"({"method":"get","msgID":7,"path":"/audio/mixers/0/faders/12/fader"})";
    const double start = thread_cpu_seconds();
    for (auto _ : state) benchmark::DoNotOptimize(parse(reader, text));
    request_seconds()[reader] =
        (thread_cpu_seconds() - start) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void print_figures() {
    const auto& seconds = seconds_by_mib();
    for (const auto& [key, s] : seconds)
        std::printf("flat array of %lld MiB, %s parse: %.1f ms of CPU\n",
                    static_cast<long long>(key.second),
                    key.first == Reader::Limited ? "limited" : "plain", s * 1e3);
    const auto limited = [&](std::int64_t mib) { return seconds.at({Reader::Limited, mib}); };
    if (seconds.contains({Reader::Limited, 1}) && seconds.contains({Reader::Limited, 16}))
        bench_targets::print("time ratio 16 MiB / 1 MiB", limited(16) / limited(1), "",
                             bench_targets::Goal::AtMost, kRatioTarget);
    const auto& request = request_seconds();
    if (request.contains(Reader::Limited) && request.contains(Reader::Plain)) {
        std::printf("request, limited parse: %.0f ns of CPU; plain parse: %.0f ns\n",
                    request.at(Reader::Limited) * 1e9, request.at(Reader::Plain) * 1e9);
        bench_targets::print("limited parse of a request against the plain parse",
                             100 * request.at(Reader::Limited) / request.at(Reader::Plain), "%",
                             bench_targets::Goal::AtMost, kOverPlainTarget);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench_targets::initialize(argc, argv)) return 1;
    const bool smoke = bench_targets::smoke_mode();
    for (const auto reader : {Reader::Limited, Reader::Plain}) {
        auto* bench = benchmark::RegisterBenchmark(
            reader == Reader::Limited ? "BM_ParseFlatArray" : "BM_PlainParseFlatArray",
            parse_flat_array, reader);
        bench->Unit(benchmark::kMillisecond);
        if (smoke)
            bench->Arg(1)->Iterations(1);
        else
            bench->Arg(1)->Arg(4)->Arg(16);
    }
    for (const auto reader : {Reader::Limited, Reader::Plain}) {
        auto* bench = benchmark::RegisterBenchmark(
            reader == Reader::Limited ? "BM_ParseRequest" : "BM_PlainParseRequest", parse_request,
            reader);
        if (smoke) bench->Iterations(1);
    }
    bench_targets::CountingReporter reporter;
    const int status = bench_targets::run_specified(reporter);
    if (!smoke) print_figures();
    return status;
}
