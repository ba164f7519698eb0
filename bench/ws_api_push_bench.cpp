// The page's snapshot push with ten subscribed clients on loopback and 99
// cards: one push every 250 ms with 10 changed values. Per push: the time from
// calling push_snapshot to the last client having read its update, and the
// CPU time push_snapshot takes on the calling (main) thread.
#include <benchmark/benchmark.h>
#include <time.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "run_benchmarks.hpp"
#include "targets.hpp"
#include "ws_api_clients.hpp"

namespace {

using namespace ws_bench;
using namespace std::chrono_literals;

const int kPushes = bench_targets::full_or_smoke(40, 4);
constexpr auto kPushInterval = 250ms;
constexpr std::size_t kChangedValues = 10;

std::chrono::nanoseconds thread_cpu() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Counts the updates the clients have read and when the last one arrived.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t count = 0;
    Clock::time_point last;

    void arrived() {
        const auto now = Clock::now();
        {
            std::lock_guard lock(mutex);
            ++count;
            last = now;
        }
        changed.notify_all();
    }

    // The time of the last arrival once `total` have arrived, or nothing after 5 s.
    std::optional<Clock::time_point> await(std::size_t total) {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 5s, [&] { return count >= total; })) return std::nullopt;
        return last;
    }
};

// The household with the "sel" of 10 cards changed for push `n`.
ws_api::PushSnapshot changed_household(int n) {
    auto snapshot = household();
    for (std::size_t j = 0; j < kChangedValues; ++j)
        snapshot.players[(static_cast<std::size_t>(n) * kChangedValues + j) % kCards].sel =
            static_cast<std::uint32_t>(n + 1);
    return snapshot;
}

void BM_PushTo10SubscribedClients(benchmark::State& state) {
    Server server;
    if (!server.running) return state.SkipWithError("the server did not start");
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<Client>());
        if (!clients.back()->connect(server.port) ||
            !clients.back()->ask(R"({"method":"subscribe","path":"/audio/mixers/0/faders"})"))
            return state.SkipWithError("no subscribed connection");
    }
    // The first push with clients reports every value; later ones only the changes.
    Arrivals arrivals;
    std::vector<std::thread> readers;
    for (auto& client : clients)
        readers.emplace_back([&arrivals, c = client.get()] {
            boost::system::error_code error;
            for (c->read(error); !error; c->read(error)) arrivals.arrived();
        });
    std::size_t expected = kClients;
    (void)ws_api::push_snapshot(server.api, household());
    const bool warmed = arrivals.await(expected).has_value();

    std::vector<Clock::duration> deliveries;
    std::vector<Clock::duration> cpu;
    for (auto _ : state) {
        if (!warmed) break;
        auto next = Clock::now();
        for (int n = 0; n < kPushes; ++n) {
            std::this_thread::sleep_until(next += kPushInterval);
            auto snapshot = changed_household(n);
            const auto cpu_before = thread_cpu();
            const auto pushed = Clock::now();
            (void)ws_api::push_snapshot(server.api, std::move(snapshot));
            cpu.push_back(thread_cpu() - cpu_before);
            expected += kClients;
            const auto last = arrivals.await(expected);
            if (!last) break;
            deliveries.push_back(*last - pushed);
        }
    }
    ws_api::stop(server.api);
    for (auto& t : readers) t.join();
    if (!warmed || deliveries.size() != static_cast<std::size_t>(kPushes))
        return state.SkipWithError("updates went missing");
    state.counters["delivery_p50_us"] = percentile_us(deliveries, 0.50);
    state.counters["delivery_p99_us"] = percentile_us(deliveries, 0.99);
    state.counters["cpu_per_push_p50_us"] = percentile_us(cpu, 0.50);
    state.counters["cpu_per_push_max_us"] = percentile_us(cpu, 1.0);
    if (!bench_targets::smoke_mode())
        bench_targets::print("push to 10 subscribed clients, delivery p99",
                             percentile_us(deliveries, 0.99), "us", bench_targets::Goal::AtMost,
                             2000);
}
BENCHMARK(BM_PushTo10SubscribedClients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_targets::run_benchmarks(argc, argv);
}
