#pragma once
// A benchmark's figure printed beside its target. Targets are judged at a load
// average below kJudgedBelowLoad; on a busier machine the figure is reported
// with the load, neither met nor missed; in the smoke round none is judged.
// Google Benchmark runs a function several times while it settles the iteration
// count, so each figure keeps its last value and all are printed once, when the
// program ends. A figure missed or not judged is also added to the file that
// TAVORI_BENCH_VERDICTS names, from which scripts/run-benchmarks lists them at
// the end of the run.
#include <errno.h>  // program_invocation_short_name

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

enum class Verdict { Met, Missed, NotJudged, Smoke };

inline Verdict judge(const Figure& f) {
    if (smoke_mode()) return Verdict::Smoke;
    if (f.load < 0 || f.load >= kJudgedBelowLoad) return Verdict::NotJudged;
    const bool met = f.goal == Goal::AtMost ? f.value <= f.target : f.value >= f.target;
    return met ? Verdict::Met : Verdict::Missed;
}

inline const char* verdict_text(Verdict verdict) {
    switch (verdict) {
        case Verdict::Met: return "met";
        case Verdict::Missed: return "MISSED";
        case Verdict::NotJudged: return "not judged";
        case Verdict::Smoke: return "not judged (smoke round)";
    }
    return "";
}

// "name: 1.2 unit (target at most 3)".
inline std::string figure_text(const Figure& f) {
    const std::string unit = f.unit.empty() ? "" : " " + f.unit;
    char text[512];
    std::snprintf(text, sizeof text, "%s: %.2f%s (target %s %.2f)", f.name.c_str(), f.value,
                  unit.c_str(), f.goal == Goal::AtMost ? "at most" : "at least", f.target);
    return text;
}

// One line a figure, "missed" or "not judged", a tab, the program, a tab and the
// figure, for the run's closing list.
inline void add_to_verdicts_file(const Figure& f, Verdict verdict) {
    const char* path = std::getenv("TAVORI_BENCH_VERDICTS");
    if (path == nullptr || (verdict != Verdict::Missed && verdict != Verdict::NotJudged)) return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\t%s\t%s at load average %.2f\n",
                     verdict == Verdict::Missed ? "missed" : "not judged",
                     program_invocation_short_name, figure_text(f).c_str(), f.load);
        std::fclose(file);
    }
}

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
            const Verdict verdict = judge(f);
            std::printf("  %s: %s at load average %.2f\n", figure_text(f).c_str(),
                        verdict_text(verdict), f.load);
            add_to_verdicts_file(f, verdict);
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
