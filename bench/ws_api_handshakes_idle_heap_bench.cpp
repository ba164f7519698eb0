// The control API server on loopback. Handshakes per second: each one a new
// TCP connection, the WebSocket handshake, the client's registration and a
// closing handshake (Beast's client closes and waits for the server's echo,
// which only a registered client gets). Heap per idle client: mallinfo2 over
// every arena before and after ten raw clients have been registered and sit
// idle (the raw clients themselves allocate nothing). In smoke mode each runs
// one short round.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "run_benchmarks.hpp"
#include "targets.hpp"
#include "tavori_core/ws_api.hpp"
#include "ws_api/inner.hpp"

namespace {

namespace ws_api = tavori_core::ws_api;
namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;
using namespace std::chrono_literals;

// Read once at start-up; in smoke mode it shortens BM_Handshake's minimum time and suppresses both
// target printouts.
const bool kSmoke = bench_targets::smoke_mode();

// Binds a socket whose zeroed address asks for port 0, so the kernel assigns an ephemeral port;
// getsockname reads that port back, and the socket is closed before the server binds it.
std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A running server for one benchmark; stopped when it goes.
struct Server {
    ws_api::AppWsApi api;
    // Members initialise in declaration order, so the port is already chosen when the constructor
    // body passes it to start.
    std::uint16_t port = free_port();
    bool running = false;

    Server() {
        const auto emit = std::make_shared<const ws_api::EmitFunction>(
            [](std::string_view, const nlohmann::json&) {});
        // The emit callback discards every event; running stays false when start returns no value,
        // and each benchmark then skips.
        running = ws_api::start(api, emit, port, "", 0.0).has_value();
    }
    ~Server() { ws_api::stop(api); }

    // Takes the server lock and then the inner clients lock; it dereferences the optional, so it
    // must only be called while the server is running.
    std::size_t clients() {
        return api.server.with_locked([](const std::optional<ws_api::RunningServer>& server) {
            return server->inner->clients.with_locked(
                [](const ws_api::Clients& clients) { return clients.size(); });
        });
    }
};

void BM_Handshake(benchmark::State& state) {
    Server server;
    if (!server.running) return state.SkipWithError("the server did not start");
    asio::io_context io;
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), server.port);
    const auto begin = std::chrono::steady_clock::now();
    // The stream is built fresh in each iteration, so every handshake uses a new TCP connection,
    // and the socket is released when the iteration ends.
    for (auto _ : state) {
        websocket::stream<tcp::socket> ws(io);
        boost::system::error_code error;
        ws.next_layer().connect(endpoint, error);
        if (!error) ws.handshake("127.0.0.1", "/", error);
        // close blocks until the server's close reply arrives, so the closing handshake counts
        // toward the iteration's time.
        if (!error) ws.close(websocket::close_code::normal, error);
        if (error) return state.SkipWithError(error.message().c_str());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Throughput is taken from this function's own clock: for example, 1,500 iterations in 0.5 s
    // print 3,000 per s against the goal of at least 2,000.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    if (!kSmoke)
        bench_targets::print("handshakes", static_cast<double>(state.iterations()) / seconds,
                             "per s", bench_targets::Goal::AtLeast, 2000);
}
BENCHMARK(BM_Handshake)
    ->MinTime(kSmoke ? 0.01 : 0.5)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Connects and completes the handshake with stack buffers only.
int raw_client(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    static constexpr char kRequest[] =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    // The size minus one leaves out the array's terminating NUL; MSG_NOSIGNAL turns a closed peer
    // into an error return rather than SIGPIPE.
    if (::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) < 0) return -1;
    char answer[512];
    std::size_t got = 0;
    // The whole response must fit in 512 bytes; anything longer, or a closed connection, gives -1.
    while (got < sizeof answer) {
        const auto n = ::recv(fd, answer + got, sizeof answer - got, 0);
        if (n <= 0) return -1;
        got += static_cast<std::size_t>(n);
        // Only the blank line ending the headers is checked; the status line is not parsed.
        if (std::string_view(answer, got).ends_with("\r\n\r\n")) return fd;
    }
    return -1;
}

void BM_IdleClientHeap(benchmark::State& state) {
    constexpr int kClients = 10;
    Server server;
    if (!server.running) return state.SkipWithError("the server did not start");
    double per_client = 0;
    for (auto _ : state) {
        // Let the server thread's first allocations happen before measuring.
        const int warm = raw_client(server.port);
        while (server.clients() != 1) std::this_thread::sleep_for(1ms);
        ::close(warm);
        while (server.clients() != 0) std::this_thread::sleep_for(1ms);
        // Registration is counted before the server has finished its own allocations, so the pause
        // lets those land before the heap is read.
        std::this_thread::sleep_for(20ms);

        // uordblks counts allocated bytes across the whole process, and the server runs in this
        // process, so its allocations are included.
        const auto before = mallinfo2().uordblks;
        std::vector<int> fds;
        for (int i = 0; i < kClients; ++i) fds.push_back(raw_client(server.port));
        while (server.clients() != kClients) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        const auto after = mallinfo2().uordblks;
        // For example, if in-use bytes rise from 1,000,000 to 1,080,000 across ten clients, the
        // result is 8,000 bytes each, under the 16,384 goal.
        per_client = (static_cast<double>(after) - static_cast<double>(before)) / kClients;

        // Closing every client and waiting for a count of zero leaves the server empty for the
        // next iteration.
        for (const int fd : fds) ::close(fd);
        while (server.clients() != 0) std::this_thread::sleep_for(1ms);
    }
    // Only the last iteration's figure is reported.
    state.counters["heap_bytes_per_client"] = per_client;
    if (!kSmoke)
        bench_targets::print("idle client heap", per_client, "bytes", bench_targets::Goal::AtMost,
                             16384);
}
// Three iterations normally, one in smoke mode.
BENCHMARK(BM_IdleClientHeap)
    ->Iterations(bench_targets::full_or_smoke(3, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_targets::run_benchmarks(argc, argv);
}
