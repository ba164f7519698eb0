// The control API server's memory while ten peers each send one large message
// at once: a 16 MiB JSON array (over the message bound, so refused from its
// frame's header), and a JSON array of the largest size a message may have
// (read and answered). The server runs in a process of its own, so the figures
// are its resident size only: the peak (VmHWM, reset when the peers start) and
// what is still resident three seconds after they are done, each above the
// resident size before them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "process_table.hpp"
#include "run_benchmarks.hpp"
#include "tavori_core/ws_api.hpp"
#include "tavori_testing/free_port.hpp"
#include "tavori_testing/raw_ws_client.hpp"

namespace {

namespace ws_api = tavori_core::ws_api;
using tavori_bench::reset_peak;
using tavori_bench::status_kib;
using namespace std::chrono_literals;

constexpr int kPeers = 10;
constexpr int kText = 1;
// How long each peer waits for the server to answer or end the connection.
constexpr auto kAnswerWait = 10s;
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kFloodBytes = 16 * kMiB;
constexpr std::size_t kLargestMessage = kMiB;
constexpr double kTargetMiB = 16;
constexpr auto kSettle = 3s;
constexpr std::string_view kServeFlag = "--serve-on-port";

// The server in a fresh process of this program (a forked copy would take over
// the benchmark's allocator state); it stops and the process ends when this goes.
class ServerProcess {
  public:
    ServerProcess()
        : child_({"/proc/self/exe", std::string(kServeFlag), std::to_string(port_)}),
          running_(child_.running() && ready()) {}

    bool running() const { return running_; }
    pid_t pid() const { return child_.pid(); }
    std::uint16_t port() const { return port_; }

  private:
    // Its log lines come first.
    bool ready() {
        for (auto line = child_.read_line(); !line.empty(); line = child_.read_line())
            if (line == "ready") return true;
        return false;
    }

    std::uint16_t port_ = tavori_testing::free_tcp_port();
    ChildProcess child_;
    bool running_;
};

// The server process's body: runs the server until its standard input closes.
int serve(std::uint16_t port) {
    ws_api::AppWsApi api;
    const auto emit = std::make_shared<const ws_api::EmitFunction>(
        [](std::string_view, const nlohmann::json&) {});
    if (!ws_api::start(api, emit, port, "", 0.0)) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    ws_api::stop(api);
    return 0;
}

// "[0,0,…,0]" of exactly `bytes` bytes (an odd number).
std::string array_of_zeros(std::size_t bytes) {
    std::string text(bytes, ',');
    text.front() = '[';
    text.back() = ']';
    for (std::size_t i = 1; i + 1 < bytes; i += 2) text[i] = '0';
    return text;
}

void BM_TenPeersEachSendOneLargeMessage(benchmark::State& state) {
    const bool smoke = bench_targets::smoke_mode();
    const bool flood = state.range(0) == 1;
    double peak_mib = 0, settled_mib = 0;
    for (auto _ : state) {
        // Started first, so the message below is not in its memory.
        ServerProcess server;
        if (!server.running()) return state.SkipWithError("the server did not start");
        const std::string message =
            array_of_zeros((flood ? (smoke ? 2 * kMiB : kFloodBytes) : kLargestMessage) - 1);
        const std::string frame = tavori_testing::client_frame(kText, message);
        std::vector<std::unique_ptr<tavori_testing::RawClient>> peers;
        for (int i = 0; i < kPeers; ++i) {
            peers.push_back(std::make_unique<tavori_testing::RawClient>(server.port()));
            if (!peers.back()->connected() || !peers.back()->handshake().ends_with("\r\n\r\n"))
                return state.SkipWithError("a handshake failed");
        }
        std::this_thread::sleep_for(100ms);
        const long before = status_kib(server.pid(), "VmRSS:");
        reset_peak(server.pid());
        std::vector<std::thread> sending;
        for (auto& peer : peers)
            // Then the server's first bytes after the handshake, or its end.
            sending.emplace_back([&peer, &frame] {
                peer->send(frame);
                (void)peer->has_pending(kAnswerWait);
            });
        for (auto& t : sending) t.join();
        const long peak = status_kib(server.pid(), "VmHWM:");
        std::this_thread::sleep_for(smoke ? 300ms : kSettle);
        const long settled = status_kib(server.pid(), "VmRSS:");
        peak_mib = static_cast<double>(peak - before) / 1024;
        settled_mib = static_cast<double>(settled - before) / 1024;
    }
    state.counters["peak_MiB"] = peak_mib;
    state.counters["settled_MiB"] = settled_mib;
    // The target is for the flood; messages within the bound are shown beside it.
    if (smoke || !flood) return;
    bench_targets::print("ten 16 MiB messages, peak above the start", peak_mib, "MiB",
                         bench_targets::Goal::AtMost, kTargetMiB);
    bench_targets::print("ten 16 MiB messages, 3 s later", settled_mib, "MiB",
                         bench_targets::Goal::AtMost, kTargetMiB);
}
BENCHMARK(BM_TenPeersEachSendOneLargeMessage)
    ->ArgName("over_the_bound")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == kServeFlag)
        return serve(static_cast<std::uint16_t>(std::stoi(argv[2])));
    return bench_targets::run_benchmarks(argc, argv);
}
