// The real program under Xvfb while a loopback UDP flood of valid commands
// arrives: 50,000 datagrams a second for 5 s ("PLAY99"/"STOP99", a card the
// page does not have, so only the event path to the page works). Meanwhile the
// page calls a plain command ("ws_api_status") every 10 ms and times each round
// trip itself; reported as p50/p99 during the flood (target p99 under 100 ms),
// with the round trip at rest before it. Memory: the program's resident size
// and its web processes' before the flood and 3 s after it (target: the
// program within 20 MB of its start). The smoke round floods for 0.5 s and
// waits less between the steps.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "player_window.hpp"
#include "process_table.hpp"
#include "run_benchmarks.hpp"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using velantrix_tavori_test::PlayerWindow;
using tavori_bench::ProcessInfo;
using tavori_bench::processes;
using tavori_bench::rss_kib;

constexpr int kFloodRate = 50000;
using Milliseconds = std::chrono::milliseconds;
const Milliseconds kFloodTime = bench_targets::full_or_smoke<Milliseconds>(5s, 500ms);
const Milliseconds kSettleTime = bench_targets::full_or_smoke<Milliseconds>(3s, 500ms);
// The page's own start-up work settles before the readings.
const Milliseconds kStartupSettleTime = bench_targets::full_or_smoke<Milliseconds>(2s, 500ms);
const Milliseconds kRestTime = bench_targets::full_or_smoke<Milliseconds>(1s, 200ms);
constexpr double kRoundTripTarget_ms = 100;
constexpr double kMemoryTarget_MB = 20;

bool descends_from(const std::vector<ProcessInfo>& list, int pid, int ancestor) {
    for (int step = 0; step < 16 && pid > 1; ++step) {
        if (pid == ancestor) return true;
        const auto found = std::ranges::find(list, pid, &ProcessInfo::pid);
        if (found == list.end()) return false;
        pid = found->parent;
    }
    return false;
}

// The program this benchmark started (through the WebDriver), and its web processes.
struct Program {
    int pid = 0;
    std::vector<int> web;
};

Program find_program() {
    const auto list = processes();
    const std::string name = std::filesystem::path(VELANTRIX_TAVORI_PROGRAM).filename();
    Program program;
    for (const auto& p : list)
        if (p.exe == name && descends_from(list, p.pid, ::getpid())) program.pid = p.pid;
    for (const auto& p : list)
        if (program.pid != 0 && p.parent == program.pid && p.exe == "WebKitWebProcess")
            program.web.push_back(p.pid);
    return program;
}

double seconds(Milliseconds time) {
    return std::chrono::duration<double>(time).count();
}

double mb(long kib) { return static_cast<double>(kib) / 1024.0; }

long web_rss_kib(const Program& program) {
    long total = 0;
    for (const int pid : program.web) total += rss_kib(pid);
    return total;
}

// Sends the flood for kFloodTime, paced in 1 ms slices; gives the datagrams sent.
std::size_t flood(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    constexpr int kPerSlice = kFloodRate / 1000;
    std::size_t sent = 0;
    auto next = Clock::now();
    const auto end = next + kFloodTime;
    while (Clock::now() < end) {
        for (int i = 0; i < kPerSlice; ++i) {
            const char* text = (sent % 2 == 0) ? "PLAY99" : "STOP99";
            if (::sendto(fd, text, 6, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 6)
                ++sent;
        }
        std::this_thread::sleep_until(next += 1ms);
    }
    ::close(fd);
    return sent;
}

// Calls "ws_api_status" every 10 ms for `ms` milliseconds; the round trips in ms.
// Counts the "udp-command" events the page receives.
const char* const kCountEvents =
    "const done = arguments[arguments.length - 1]; window.__floodEvents = 0;"
    "window.__TAVORI_IPC__.listen('udp-command', () => { window.__floodEvents += 1; });"
    "done(true);";

const char* const kRoundTrips =
    "const [ms] = arguments; const done = arguments[arguments.length - 1];"
    "const ipc = window.__TAVORI_IPC__; const times = []; const end = performance.now() + ms;"
    "(async () => {"
    "  while (performance.now() < end) {"
    "    const start = performance.now();"
    "    await ipc.invoke('ws_api_status', {});"
    "    times.push(performance.now() - start);"
    "    await new Promise((r) => setTimeout(r, 10));"
    "  }"
    "  done(times);"
    "})().catch((e) => done(String(e)));";

double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
}

void PageRoundTripUnderUdpFlood(benchmark::State& state) {
    const std::uint16_t udp_port = velantrix_tavori_test::free_loopback_port(SOCK_DGRAM);
    PlayerWindow window({.players = 1,
                         .settings = {{"udp", {{"port", udp_port}, {"enabled", true}}}}});
    if (!window.unavailable().empty()) return state.SkipWithError(window.unavailable().c_str());
    if (!window.start()) return state.SkipWithError(window.unavailable().c_str());
    std::this_thread::sleep_for(kStartupSettleTime);
    const Program program = find_program();
    if (program.pid == 0) return state.SkipWithError("the program's process was not found");
    for (auto _ : state) {
        const long program_before = rss_kib(program.pid);
        const long web_before = web_rss_kib(program);
        const Json rest = window.run(kRoundTrips, Json::array({kRestTime.count()}));
        window.run(kCountEvents);
        std::size_t sent = 0;
        std::thread sender([&] { sent = flood(udp_port); });
        const Json during = window.run(kRoundTrips, Json::array({kFloodTime.count()}));
        sender.join();
        std::this_thread::sleep_for(kSettleTime);
        const long program_after = rss_kib(program.pid);
        const long web_after = web_rss_kib(program);
        const Json heard = window.run(
            "arguments[arguments.length - 1](window.__floodEvents ?? null);");
        const double growth = mb(program_after - program_before);
        state.counters["program_growth_MB"] = growth;
        std::printf(
            "\nUDP flood: %zu datagrams in %.1f s to the program on loopback, %s reached the "
            "page as events\n"
            "program RSS %.1f MB before, %.1f MB %.1f s after: %+.1f MB; "
            "web processes %.1f MB before, %.1f MB after\n",
            sent, seconds(kFloodTime), heard.dump().c_str(), mb(program_before), mb(program_after),
            seconds(kSettleTime), growth, mb(web_before), mb(web_after));
        bench_targets::print("program RSS growth after a UDP flood", growth, "MB",
                             bench_targets::Goal::AtMost, kMemoryTarget_MB);
        if (!rest.is_array() || !during.is_array() || during.empty())
            return state.SkipWithError(("no round trips: " + during.dump()).c_str());
        const auto times = during.get<std::vector<double>>();
        const auto rest_times = rest.get<std::vector<double>>();
        const double p99 = percentile(times, 0.99);
        state.counters["p99_ms"] = p99;
        std::printf(
            "page round trip of \"ws_api_status\": at rest p50 %.2f ms p99 %.2f ms; during the "
            "flood p50 %.2f ms, p99 %.2f ms over %zu calls\n",
            percentile(rest_times, 0.50), percentile(rest_times, 0.99), percentile(times, 0.50),
            p99, times.size());
        bench_targets::print("page round trip p99 during a UDP flood", p99, "ms",
                             bench_targets::Goal::AtMost, kRoundTripTarget_ms);
    }
}
BENCHMARK(PageRoundTripUnderUdpFlood)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_targets::run_benchmarks(argc, argv);
}
