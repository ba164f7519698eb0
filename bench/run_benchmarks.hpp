#pragma once
// The benchmark programs' start and end. In smoke mode every benchmark without a
// fixed iteration count gets a short minimum time (placed before the command
// line's own flags, so that one given there still wins), and a benchmark that
// ended with an error makes the program fail, so a broken benchmark shows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <vector>

#include "targets.hpp"

namespace bench_targets {

inline constexpr const char* kSmokeMinTime = "--benchmark_min_time=0.01";

// The console's table, counting the runs that ended with an error; coloured only
// on a terminal, so that a log holds no escape sequences.
class CountingReporter : public benchmark::ConsoleReporter {
  public:
    CountingReporter()
        : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) errors_ += run.error_occurred ? 1 : 0;
        benchmark::ConsoleReporter::ReportRuns(runs);
    }
    int errors() const { return errors_; }

  private:
    int errors_ = 0;
};

// benchmark::Initialize with the smoke round's flag; false when the command line
// holds an argument Google Benchmark does not know.
inline bool initialize(int& argc, char** argv) {
    // Google Benchmark keeps pointers into the arguments: they live for the program.
    static std::vector<char*> arguments;
    arguments.assign(argv, argv + argc);
    if (smoke_mode()) arguments.insert(arguments.begin() + 1, const_cast<char*>(kSmokeMinTime));
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    return !benchmark::ReportUnrecognizedArguments(count, arguments.data());
}

// Runs the benchmarks the command line selects; the program's exit code.
inline int run_specified(CountingReporter& reporter) {
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return smoke_mode() && reporter.errors() > 0 ? 1 : 0;
}

inline int run_benchmarks(int argc, char** argv) {
    if (!initialize(argc, argv)) return 1;
    CountingReporter reporter;
    return run_specified(reporter);
}

}  // namespace bench_targets
