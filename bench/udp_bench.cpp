// The UDP command server receiving commands paced at 1,000 a second from a
// sender in another process (this program, started again with "--send"):
// send-to-callback latency p50/p99 (an upper bound of receive-to-callback, as
// it includes the kernel's loopback delivery) and commands lost; then rising
// paced rates for the highest one with nothing lost. The server logs each
// command at info as it does in the program, with standard error sent to
// /dev/null meanwhile. TAVORI_BENCH_SECONDS shortens the 10 s run; the smoke
// round runs 1 s at 1,000 a second and one rising rate.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "run_benchmarks.hpp"
#include "targets.hpp"
#include "tavori_core/udp.hpp"
#include "udp/internal.hpp"

namespace {

namespace udp = tavori_core::udp;
using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC: one clock for both processes
using namespace std::chrono_literals;

// Datagram i says PLAY or STOP for a card; the pattern repeats every 198
// datagrams, which lets arrivals be matched to sends across losses.
constexpr std::size_t kPattern = 198;

std::string command_text(std::size_t i) {
    const std::size_t code = i % kPattern;
    char text[8];
    std::snprintf(text, sizeof text, "%s%02zu", code < 99 ? "PLAY" : "STOP", code % 99 + 1);
    return text;
}

std::size_t code_of(const udp::CommandEvent& event) {
    return (event.action == "play" ? 0 : 99) + event.player - 1;
}

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// The sender process: `count` datagrams at `rate` a second to 127.0.0.1:port,
// then "sent N" and each send time (ns) on its own line.
int run_sender(std::uint16_t port, double rate, std::size_t count) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    std::vector<std::int64_t> sent(count);
    const std::int64_t start = now_ns() + 50'000'000;
    const double gap_ns = 1e9 / rate;
    for (std::size_t i = 0; i < count; ++i) {
        const auto due = start + static_cast<std::int64_t>(static_cast<double>(i) * gap_ns);
        // Sleep for long gaps, spin the last stretch so the pacing stays even.
        if (due - now_ns() > 200'000) {
            const std::int64_t wake = due - 100'000;
            const timespec at{.tv_sec = wake / 1'000'000'000, .tv_nsec = wake % 1'000'000'000};
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        }
        while (now_ns() < due) {
        }
        const std::string text = command_text(i);
        sent[i] = now_ns();
        ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ::close(fd);
    std::printf("sent %zu\n", count);
    for (const auto t : sent) std::printf("%lld\n", static_cast<long long>(t));
    return 0;
}

std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Standard error to /dev/null while it lives.
class QuietStderr {
  public:
    QuietStderr() : saved_(::dup(2)) {
        std::fflush(stderr);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_;
};

struct Arrival {
    std::int64_t at_ns;
    udp::CommandEvent event;
};

struct Run {
    std::size_t sent = 0;
    std::size_t lost = 0;
    double p50_us = 0, p99_us = 0, max_us = 0;
};

// Only the receive thread appends; read after the thread has closed its socket.
struct Arrivals {
    std::vector<Arrival> list;
};

Run measure(double rate, int seconds) {
    const auto count = static_cast<std::size_t>(rate * seconds);
    auto arrivals = std::make_shared<Arrivals>();
    arrivals->list.reserve(count + 16);
    const std::uint16_t port = free_port();
    udp::State state;
    std::vector<std::int64_t> sent;
    {
        const QuietStderr quiet;
        const auto bound = udp::detail::bind_on(
            htonl(INADDR_LOOPBACK), state, {port, true}, [arrivals](udp::CommandEvent event) {
                arrivals->list.push_back({now_ns(), std::move(event)});
            });
        if (!bound) return {};
        ChildProcess sender({"/proc/self/exe", "--send", std::to_string(port),
                             std::to_string(rate), std::to_string(count)});
        const std::string head = sender.read_line();  // "sent N", once the sender is done
        sent.reserve(count);
        for (std::string line = sender.read_line(); !line.empty(); line = sender.read_line())
            sent.push_back(std::stoll(line));
        std::this_thread::sleep_for(200ms);  // the last datagrams are handled
        (void)udp::detail::bind_on(htonl(INADDR_LOOPBACK), state, {port, false}, {});
        state.with_locked([](udp::Receivers& held) {
            if (held.stopping) held.stopping->wait_closed(2s);
        });
    }

    Run run;
    run.sent = sent.size();
    std::vector<double> latencies;
    std::size_t next = 0;  // the send the next arrival is matched against
    for (const auto& arrival : arrivals->list) {
        while (next < sent.size() && next % kPattern != code_of(arrival.event)) ++next;
        if (next == sent.size()) break;
        latencies.push_back(static_cast<double>(arrival.at_ns - sent[next]) / 1e3);
        ++next;
    }
    run.lost = run.sent - std::min(run.sent, arrivals->list.size());
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies.empty() ? 0.0
                                 : latencies[std::min(latencies.size() - 1,
                                                      static_cast<std::size_t>(
                                                          q * static_cast<double>(latencies.size())))];
    };
    run.p50_us = at(0.5);
    run.p99_us = at(0.99);
    run.max_us = latencies.empty() ? 0.0 : latencies.back();
    return run;
}

int bench_seconds() {
    if (bench_targets::smoke_mode()) return 1;
    const char* env = std::getenv("TAVORI_BENCH_SECONDS");
    return env != nullptr ? std::clamp(std::atoi(env), 1, 10) : 10;
}

void BM_PacedCommands(benchmark::State& state) {
    const int seconds = bench_seconds();
    for (auto _ : state) {
        const Run run = measure(1000, seconds);
        state.counters["sent"] = static_cast<double>(run.sent);
        state.counters["lost"] = static_cast<double>(run.lost);
        state.counters["p50_us"] = run.p50_us;
        state.counters["p99_us"] = run.p99_us;
        std::printf(
            "\n1,000 commands/s for %d s: %zu sent, %zu lost; send-to-callback "
            "p50 %.1f us, p99 %.1f us, max %.1f us\n",
            seconds, run.sent, run.lost, run.p50_us, run.p99_us, run.max_us);
        bench_targets::print("UDP commands lost at 1,000 commands/s", static_cast<double>(run.lost),
                             "", bench_targets::Goal::AtMost, 0);
        bench_targets::print("UDP send-to-callback p99 at 1,000 commands/s", run.p99_us, "us",
                             bench_targets::Goal::AtMost, 1000);
    }
}
BENCHMARK(BM_PacedCommands)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Rising rates, 2 s each (or the shortened duration), until one loses commands.
void BM_HighestRateWithoutLoss(benchmark::State& state) {
    const int seconds = std::min(2, bench_seconds());
    const double rates[] = {2'000, 5'000, 10'000, 20'000, 50'000, 100'000, 200'000, 400'000};
    const auto tried =
        std::span(rates).first(bench_targets::full_or_smoke(std::size(rates), std::size_t{1}));
    for (auto _ : state) {
        double highest = 0;
        for (const double rate : tried) {
            const Run run = measure(rate, seconds);
            std::printf("%8.0f commands/s for %d s: %zu sent, %zu lost, p50 %.1f us, p99 %.1f us\n",
                        rate, seconds, run.sent, run.lost, run.p50_us, run.p99_us);
            if (run.sent == 0 || run.lost > 0) break;
            highest = rate;
        }
        state.counters["highest_rate_without_loss"] = highest;
        std::printf("highest paced rate with nothing lost: %.0f commands/s\n", highest);
    }
}
BENCHMARK(BM_HighestRateWithoutLoss)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--send") == 0)
        return run_sender(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atof(argv[3]),
                          static_cast<std::size_t>(std::atoll(argv[4])));
    return bench_targets::run_benchmarks(argc, argv);
}
