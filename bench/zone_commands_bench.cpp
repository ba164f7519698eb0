// 100 concurrent "sonos_set_volume" calls to 10 fake players (in a process of
// their own), one of which never answers, beside the same run with all
// answering: the time to answer the calls to the nine healthy players.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "child_process.hpp"
#include "run_benchmarks.hpp"
#include "velantrix_tavori_lib/lib.hpp"
#include "velantrix_tavori_lib/sonos.hpp"

namespace {

namespace lib = velantrix_tavori_lib;
using Clock = std::chrono::steady_clock;
using lib::shell::Json;

// An App with no window, no event delivery and no exit; its managed state holds the Sonos sink
// built from this same app, which is what lets command_dispatch handle the Sonos commands.
class QuietApp final : public lib::shell::App {
  public:
    QuietApp() {
        state_.manage(std::make_shared<lib::sonos::SonosSink>(lib::sonos::make_sink(*this)));
    }
    lib::shell::Window* get_window(std::string_view) override { return nullptr; }
    void emit(std::string_view, const lib::shell::Value&) override {}
    void exit(int) override {}
    lib::shell::ManagedState& state() override { return state_; }

  private:
    lib::shell::ManagedState state_;
};

struct Percentiles {
    double p50_ms = 0, p99_ms = 0;
};
// Each holds the last run of its benchmark, so main can read both after run_specified has finished
// and compare them.
Percentiles with_none_hung, with_one_hung;

// Answer times (ms) of the calls to the players that answer.
Percentiles run(int hung) {
    // Cards with an index below `hung` are the ones told not to answer. With hung = 1, card-0
    // takes calls 0, 10, ..., 90, leaving 90 of the 100 calls as healthy timings.
    constexpr int kPlayers = 10, kCalls = 100;
    ChildProcess fake({TAVORI_FAKE_PLAYER_SERVER, std::to_string(kPlayers), std::to_string(hung)});
    // Like the shell's application, it outlives the threads that may still
    // deliver a status (a poll in progress, a pending refresh).
    static auto* lasting = new QuietApp();
    QuietApp& app = *lasting;
    // Each player's address is the next line the fake server prints, read in card order.
    Json players = Json::array();
    for (int i = 0; i < kPlayers; ++i)
        players.push_back(
            {{"id", "card-" + std::to_string(i)}, {"name", "Room"}, {"ip", fake.read_line()}});

    std::mutex mutex;
    std::condition_variable done;
    std::vector<double> healthy;
    int answered = 0;
    // Wraps the command, its arguments and the callback in one Invoke and dispatches it on the
    // shared app.
    const auto invoke = [&](std::string command, Json args,
                            std::function<void(lib::shell::Answer)> then) {
        lib::shell::Invoke call{std::move(command), std::move(args),
                                lib::shell::Responder(std::move(then))};
        lib::command_dispatch(app, call);
    };
    // The players are registered before the clock starts, so this setup is not counted in any
    // timing.
    invoke("sonos_set_players", {{"players", players}}, [](lib::shell::Answer) {});

    // Every timing starts from this single instant, so a late call's time includes its wait behind
    // earlier calls.
    const auto start = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
        const int card = i % kPlayers;
        invoke("sonos_set_volume", {{"id", "card-" + std::to_string(card)}, {"volume", i % 100}},
               [&, card](lib::shell::Answer) {
                   const double ms =
                       std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                   // Answers may arrive on other threads, so `healthy` and `answered` are only
                   // touched under the mutex.
                   std::lock_guard lock(mutex);
                   if (card >= hung) healthy.push_back(ms);
                   ++answered;
                   done.notify_all();
               });
    }
    std::unique_lock lock(mutex);
    // Returns only once every call has answered, including those to the hung player.
    done.wait(lock, [&] { return answered == kCalls; });
    lock.unlock();
    // The player list is emptied before `fake` ends at return, so the next run starts with no
    // players.
    invoke("sonos_set_players", {{"players", Json::array()}}, [](lib::shell::Answer) {});
    std::sort(healthy.begin(), healthy.end());
    // Takes the index q × size, capped at the last entry. With 90 timings, q = 0.5 gives index 45
    // and q = 0.99 gives 89 (89.1 cut down), which is the largest.
    const auto at = [&](double q) {
        return healthy[std::min(healthy.size() - 1, static_cast<std::size_t>(q * healthy.size()))];
    };
    return {at(0.5), at(0.99)};
}

void BM_ConcurrentVolumeNoneHung(benchmark::State& state) {
    // Iterations(1) makes this exactly one run, so the counters report that run's percentiles.
    for (auto _ : state) with_none_hung = run(0);
    state.counters["p50_ms"] = with_none_hung.p50_ms;
    state.counters["p99_ms"] = with_none_hung.p99_ms;
}
BENCHMARK(BM_ConcurrentVolumeNoneHung)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ConcurrentVolumeOneHung(benchmark::State& state) {
    for (auto _ : state) with_one_hung = run(1);
    state.counters["p50_ms"] = with_one_hung.p50_ms;
    state.counters["p99_ms"] = with_one_hung.p99_ms;
}
BENCHMARK(BM_ConcurrentVolumeOneHung)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!bench_targets::initialize(argc, argv)) return 1;
    (void)run(0);  // warm up: the blocking pool starts its threads once
    bench_targets::CountingReporter reporter;
    const int status = bench_targets::run_specified(reporter);
    std::printf(
        "\nhealthy players' answers, 100 concurrent calls: none hung p50 %.1f ms p99 %.1f ms; "
        "one hung p50 %.1f ms p99 %.1f ms\n",
        with_none_hung.p50_ms, with_none_hung.p99_ms, with_one_hung.p50_ms, with_one_hung.p99_ms);
    // The goal is met when the ratio is at most 1.2: for example, a p99 of 12 ms with one player
    // hung against 10 ms with none gives exactly 1.2.
    bench_targets::print("healthy answers' p99 with one player hung against none",
                         with_one_hung.p99_ms / with_none_hung.p99_ms, "",
                         bench_targets::Goal::AtMost, 1.2);
    return status;
}
