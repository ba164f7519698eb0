// Control API reads on loopback: "get" of /general/_uptime and of one fader
// node of a 99-card tree, alternately. One client back to back (round trips
// per second), ten clients together paced at 1,000 requests per second in
// total and back to back (p50/p99 round-trip latency), and one client's gets
// while another client streams frames that need no answer (empty masked
// Pongs, or one-byte texts "x" that are not JSON) as fast as the server takes
// them (p50/p99), and while nine clients send the largest message the server
// takes, back to back (p50/p99); and the system calls of the server's thread
// per request, ten clients paced and back to back. In smoke mode each runs
// one short round.
#include <benchmark/benchmark.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "run_benchmarks.hpp"
#include "targets.hpp"
#include "tavori_testing/raw_ws_client.hpp"
#include "thread_system_calls.hpp"
#include "ws_api/frames.hpp"
#include "ws_api_clients.hpp"

namespace {

using namespace ws_bench;
using namespace std::chrono_literals;

const bool kSmoke = bench_targets::smoke_mode();

// Figures are judged only outside smoke mode.
void print_figure(const char* figure, double value, const char* unit, bench_targets::Goal goal,
                  double target) {
    if (!kSmoke) bench_targets::print(figure, value, unit, goal, target);
}

constexpr std::string_view kRequests[] = {
    R"({"method":"get","path":"/general/_uptime","msgID":1})",
    R"({"method":"get","path":"/audio/mixers/0/faders/50","msgID":2})",
};

void BM_OneClientBackToBack(benchmark::State& state) {
    Server server;
    Client client;
    if (!server.running || !client.connect(server.port))
        return state.SkipWithError("no server or no connection");
    std::vector<Clock::duration> latencies;
    std::size_t n = 0;
    const auto begin = Clock::now();
    for (auto _ : state) {
        const auto sent = Clock::now();
        if (!client.ask(kRequests[n++ % 2])) return state.SkipWithError("connection broke");
        latencies.push_back(Clock::now() - sent);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["p50_us"] = percentile_us(latencies, 0.50);
    state.counters["p99_us"] = percentile_us(latencies, 0.99);
    print_figure("one client back to back", static_cast<double>(latencies.size()) / seconds,
                 "requests/s", bench_targets::Goal::AtLeast, 20000);
}
BENCHMARK(BM_OneClientBackToBack)
    ->MinTime(kSmoke ? 0.01 : 0.5)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Ten clients connected to the server; nothing when one could not connect.
std::optional<std::vector<std::unique_ptr<Client>>> ten_connected(const Server& server) {
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<Client>());
        if (!clients.back()->connect(server.port)) return std::nullopt;
    }
    return clients;
}

struct Asked {
    std::vector<Clock::duration> latencies;
    std::size_t failures = 0;
};

// The clients on their own threads, each sending `per_client` requests, one
// every `interval` (zero: back to back); each request's round trip.
Asked ask_together(std::vector<std::unique_ptr<Client>>& clients, std::size_t per_client,
                   Clock::duration interval) {
    Asked asked;
    std::mutex mutex;
    const auto begin = Clock::now();
    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < clients.size(); ++c)
        threads.emplace_back([&, c] {
            std::vector<Clock::duration> own;
            // Spread the clients' first requests over one interval.
            auto next = begin + interval * c / clients.size();
            for (std::size_t n = 0; n < per_client; ++n) {
                if (interval != Clock::duration::zero()) std::this_thread::sleep_until(next);
                next += interval;
                const auto sent = Clock::now();
                if (!clients[c]->ask(kRequests[n % 2])) break;
                own.push_back(Clock::now() - sent);
            }
            std::lock_guard lock(mutex);
            asked.failures += per_client - own.size();
            asked.latencies.insert(asked.latencies.end(), own.begin(), own.end());
        });
    for (auto& t : threads) t.join();
    return asked;
}

// Ten clients, each sending `per_client` requests, one every `interval`.
void ten_clients(benchmark::State& state, std::size_t per_client, Clock::duration interval,
                 const char* figure = nullptr) {
    Server server;
    if (!server.running) return state.SkipWithError("the server did not start");
    auto clients = ten_connected(server);
    if (!clients) return state.SkipWithError("no connection");
    std::vector<Clock::duration> latencies;
    std::size_t failures = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        auto asked = ask_together(*clients, per_client, interval);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        failures += asked.failures;
        latencies.insert(latencies.end(), asked.latencies.begin(), asked.latencies.end());
    }
    if (failures) return state.SkipWithError("requests failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(latencies.size()));
    state.counters["p50_us"] = percentile_us(latencies, 0.50);
    state.counters["p99_us"] = percentile_us(latencies, 0.99);
    if (figure != nullptr)
        print_figure(figure, percentile_us(latencies, 0.99), "us", bench_targets::Goal::AtMost,
                     1000);
}

void BM_TenClientsAt1000PerSecond(benchmark::State& state) {
    // 100 per second each, for 3 s (0.3 s in the smoke round)
    ten_clients(state, bench_targets::full_or_smoke(std::size_t{300}, std::size_t{30}), 10ms,
                "ten clients paced at 1,000 requests/s in total, p99");
}
BENCHMARK(BM_TenClientsAt1000PerSecond)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_TenClientsBackToBack(benchmark::State& state) {
    ten_clients(state, bench_targets::full_or_smoke(std::size_t{20000}, std::size_t{200}),
                Clock::duration::zero());
}
BENCHMARK(BM_TenClientsBackToBack)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The client's gets one after the other (500; 10 in smoke mode), each one's
// round trip added to `latencies`; false when the connection broke.
bool timed_gets(Client& client, std::vector<Clock::duration>& latencies) {
    const std::size_t gets = kSmoke ? 10 : 500;
    for (std::size_t n = 0; n < gets; ++n) {
        const auto sent = Clock::now();
        if (!client.ask(kRequests[n % 2])) return false;
        latencies.push_back(Clock::now() - sent);
    }
    return true;
}

// Argument 0: the streamer sends empty masked Pongs; 1: one-byte texts "x".
void BM_GetsWhileAClientStreams(benchmark::State& state) {
    const bool texts = state.range(0) == 1;
    Server server;
    if (!server.running) return state.SkipWithError("the server did not start");
    Streamer streamer(server.port, texts ? tavori_testing::client_frame(0x1, "x") : tavori_testing::client_frame(0xA, ""));
    Client client;
    if (!streamer.connected() || !client.connect(server.port))
        return state.SkipWithError("no connection");
    // The stream is under way before the first get.
    while (streamer.sent() < (1u << 20)) std::this_thread::sleep_for(1ms);
    std::vector<Clock::duration> latencies;
    for (auto _ : state)
        if (!timed_gets(client, latencies)) return state.SkipWithError("connection broke");
    const auto megabytes = static_cast<double>(streamer.sent()) / 1e6;
    state.counters["p50_us"] = percentile_us(latencies, 0.50);
    state.counters["p99_us"] = percentile_us(latencies, 0.99);
    state.counters["streamed_MB"] = megabytes;
    print_figure(texts ? "gets while another client streams one-byte texts, p99"
                       : "gets while another client streams empty Pongs, p99",
                 percentile_us(latencies, 0.99), "us", bench_targets::Goal::AtMost, 100000);
}
BENCHMARK(BM_GetsWhileAClientStreams)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// System calls of the server's thread per request, counted by strace attached
// to that thread only while ten clients ask: argument 0, paced at 1,000
// requests per second in total; 1, back to back. (strace slows the thread, so
// no latency is taken here.)
void BM_ServerSystemCallsPerRequest(benchmark::State& state) {
    const bool paced = state.range(0) == 0;
    Server server;
    if (!server.running) return state.SkipWithError("the server did not start");
    auto clients = ten_connected(server);
    if (!clients) return state.SkipWithError("no connection");
    const auto thread = only_thread_named("ws-api-accept-", 5s);
    if (!thread) return state.SkipWithError("no one server thread");
    const std::size_t per_client = paced ? bench_targets::full_or_smoke(300, 30)
                                         : bench_targets::full_or_smoke(2000, 20);
    double per_request = 0;
    for (auto _ : state) {
        ThreadSystemCalls calls(*thread);
        if (!calls.attached()) return state.SkipWithError("strace could not attach");
        const auto asked = ask_together(*clients, per_client, paced ? 10ms : Clock::duration{});
        const auto counted = calls.stop();
        if (asked.failures || !counted) return state.SkipWithError("requests or count failed");
        per_request = static_cast<double>(*counted) / static_cast<double>(asked.latencies.size());
    }
    state.counters["calls_per_request"] = per_request;
    print_figure(paced ? "system calls per request on the server's thread, paced"
                       : "system calls per request on the server's thread, back to back",
                 per_request, "calls", bench_targets::Goal::AtMost, 5.5);
}
BENCHMARK(BM_ServerSystemCallsPerRequest)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A get of "_activewebsockets" whose "msgID" is an array of zeros, as many as
// make the text exactly the largest message the server takes: the request that
// costs the server's thread most to parse and to answer.
std::string largest_get() {
    const std::string head = R"({"method":"get","path":"/general/_activewebsockets","msgID":[0)";
    const std::string tail = "]}";
    std::string text = head;
    while (text.size() + 2 + tail.size() <= tavori_core::ws_api::kMaxMessageBytes) text += ",0";
    return text + tail;
}

// Clients on their own threads asking the same request over and over, each
// waiting for its answer, until they go.
class Askers {
  public:
    Askers(std::uint16_t port, std::size_t count, std::string request)
        : request_(std::move(request)) {
        for (std::size_t i = 0; i < count; ++i) {
            clients_.push_back(std::make_unique<Client>());
            connected_ = connected_ && clients_.back()->connect(port);
        }
        if (!connected_) return;
        for (auto& client : clients_)
            threads_.emplace_back([this, c = client.get()] {
                while (!stopping_ && c->ask(request_)) ++answered_;
            });
    }
    ~Askers() {
        stopping_ = true;
        for (auto& client : clients_) {
            boost::system::error_code ignored;
            client->ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
        }
        for (auto& t : threads_) t.join();
    }
    Askers(const Askers&) = delete;
    Askers& operator=(const Askers&) = delete;

    bool connected() const { return connected_; }
    std::uint64_t answered() const { return answered_; }

  private:
    std::string request_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<std::thread> threads_;
    bool connected_ = true;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> answered_{0};
};

void BM_GetsWhileNineClientsSendTheLargestRequest(benchmark::State& state) {
    Server server;
    if (!server.running) return state.SkipWithError("the server did not start");
    Client client;
    if (!client.connect(server.port)) return state.SkipWithError("no connection");
    Askers askers(server.port, kClients - 1, largest_get());
    if (!askers.connected()) return state.SkipWithError("no connection");
    // The large requests are under way before the first get.
    while (askers.answered() < kClients - 1) std::this_thread::sleep_for(1ms);
    std::vector<Clock::duration> latencies;
    for (auto _ : state)
        if (!timed_gets(client, latencies)) return state.SkipWithError("connection broke");
    state.counters["p50_us"] = percentile_us(latencies, 0.50);
    state.counters["p99_us"] = percentile_us(latencies, 0.99);
    state.counters["large_answered"] = static_cast<double>(askers.answered());
    print_figure("gets while nine clients send the largest request back to back, p99",
                 percentile_us(latencies, 0.99), "us", bench_targets::Goal::AtMost, 100000);
}
BENCHMARK(BM_GetsWhileNineClientsSendTheLargestRequest)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_targets::run_benchmarks(argc, argv);
}
