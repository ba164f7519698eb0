// The control API server's memory while ten peers each send one large message
// at once: a 16 MiB JSON array (over the message bound, so refused from its
// frame's header), and a JSON array of the largest size a message may have
// (read and answered). The server runs in a process of its own, so the figures
// are its resident size only: the peak (VmHWM, reset when the peers start) and
// what is still resident three seconds after they are done, each above the
// resident size before them.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "run_benchmarks.hpp"
#include "tavori_core/ws_api.hpp"
#include "tavori_testing/free_port.hpp"

namespace {

namespace ws_api = tavori_core::ws_api;
using namespace std::chrono_literals;

constexpr int kPeers = 10;
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kFloodBytes = 16 * kMiB;
constexpr std::size_t kLargestMessage = kMiB;
constexpr double kTargetMiB = 16;
constexpr auto kSettle = 3s;
constexpr std::string_view kServeFlag = "--serve-on-port";

// A field of /proc/<pid>/status in KiB; 0 when it cannot be read.
long status_kib(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    return 0;
}

// Sets the process's peak resident size back to what is resident now.
void reset_peak(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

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

// A TCP connection to the server that has completed the WebSocket handshake.
class Peer {
  public:
    explicit Peer(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        shaken_ = send(
                      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                      "Sec-WebSocket-Version: 13\r\n\r\n") &&
                  read_until_blank_line();
    }
    ~Peer() { ::close(fd_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool shaken() const { return shaken_; }

    // One masked Text frame (a zero mask leaves the payload as it is); false when
    // the server stopped taking it.
    bool send_text(std::string_view payload) {
        std::string head = {'\x81', '\xFF'};
        for (int shift = 56; shift >= 0; shift -= 8)
            head.push_back(static_cast<char>((std::uint64_t{payload.size()} >> shift) & 0xFF));
        head.append(4, '\0');
        return send(head) && send(payload);
    }

    // Waits for the server's first bytes after the handshake, or its end.
    void await_answer() {
        pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
        char byte;
        if (::poll(&p, 1, 10000) > 0) (void)::recv(fd_, &byte, 1, MSG_PEEK);
    }

  private:
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool read_until_blank_line() {
        std::string head;
        char c;
        while (!head.ends_with("\r\n\r\n"))
            if (::recv(fd_, &c, 1, 0) != 1)
                return false;
            else
                head.push_back(c);
        return true;
    }

    int fd_;
    bool shaken_ = false;
};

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
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < kPeers; ++i) {
            peers.push_back(std::make_unique<Peer>(server.port()));
            if (!peers.back()->shaken()) return state.SkipWithError("a handshake failed");
        }
        std::this_thread::sleep_for(100ms);
        const long before = status_kib(server.pid(), "VmRSS:");
        reset_peak(server.pid());
        std::vector<std::thread> sending;
        for (auto& peer : peers)
            sending.emplace_back([&peer, &message] {
                peer->send_text(message);
                peer->await_answer();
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
