#pragma once
// A benchmark's figure printed beside its target. Targets are judged at a load
// average below kJudgedBelowLoad; on a busier machine the figure is reported
// with the load, neither met nor missed; in the smoke round none is judged.
// Google Benchmark runs a function several times while it settles the iteration
// count, so each figure keeps its last value and all are printed once, when the
// program ends.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench_targets {

inline constexpr double kJudgedBelowLoad = 2.0;

// TAVORI_BENCH_SMOKE=1 (the test suite's benchmark stage): every program runs one
// short round to show that it still builds, starts and ends; no target is judged.
// The programs start through run_benchmarks.hpp, which shortens Google Benchmark's
// own rounds; their own loops take full_or_smoke counts.
inline bool smoke_mode() {
    const char* value = std::getenv("TAVORI_BENCH_SMOKE");
    return value != nullptr && std::string(value) == "1";
}

// A count or a duration of a benchmark's own loop: the full one, or the smoke round's.
template <typename T>
T full_or_smoke(T full, T smoke) {
    return smoke_mode() ? smoke : full;
}

enum class Goal { AtMost, AtLeast };

inline double load_average() {
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

struct Figure {
    std::string name;
    double value;
    std::string unit;
    Goal goal;
    double target;
    double load;
};

class Report {
  public:
    void record(Figure figure) {
        for (auto& kept : figures_)
            if (kept.name == figure.name) {
                kept = std::move(figure);
                return;
            }
        figures_.push_back(std::move(figure));
    }
    ~Report() {
        if (!figures_.empty()) std::printf("\nfigures and targets:\n");
        for (const auto& f : figures_) {
            const bool met = f.goal == Goal::AtMost ? f.value <= f.target : f.value >= f.target;
            const char* verdict = smoke_mode() ? "not judged (smoke round)"
                                  : f.load < 0 || f.load >= kJudgedBelowLoad ? "not judged"
                                  : met                                      ? "met"
                                                                             : "MISSED";
            std::printf("  %s: %.1f %s (target %s %.0f): %s at load average %.2f\n", f.name.c_str(),
                        f.value, f.unit.c_str(), f.goal == Goal::AtMost ? "at most" : "at least",
                        f.target, verdict, f.load);
        }
        std::fflush(stdout);
    }

  private:
    std::vector<Figure> figures_;
};

inline void print(const char* figure, double value, const char* unit, Goal goal, double target) {
    static Report report;
    report.record({figure, value, unit, goal, target, load_average()});
}

}  // namespace bench_targets
