// Latency of remote commands through the real program under Xvfb to a fake player
// as its card: from a UDP "PLAY01" datagram to the fake receiving its Play request,
// and from a control API "set" of fader 1 to the fake receiving SetVolume. 200
// commands each, at least 150 ms apart (closer volume writes would wait on the
// page's per-card volume throttle by design), after the card's first reading; 3
// each in the smoke round.
// Reports p50 and p99 in milliseconds.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "player_window.hpp"
#include "run_benchmarks.hpp"
#include "ws_api_clients.hpp"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using tavori_testing::FakePlayer;
using tavori_testing::PlayerReply;
using tavori_testing::PlayerRequest;
using velantrix_tavori_test::PlayerWindow;

const int kCommands = bench_targets::full_or_smoke(200, 3);
constexpr auto kSpacing = 150ms;
constexpr auto kArrivalLimit = 2s;
constexpr const char* kToken = "bench-token";
constexpr const char* kAvTransport = "urn:schemas-upnp-org:service:AVTransport:1";
constexpr const char* kRendering = "urn:schemas-upnp-org:service:RenderingControl:1";

// When the fake received each request of one action.
class Arrivals {
  public:
    void note() {
        {
            std::lock_guard lock(mutex_);
            times_.push_back(Clock::now());
        }
        arrived_.notify_all();
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return times_.size();
    }
    // The arrival of request number `index` (from 0), or none within the limit.
    std::optional<Clock::time_point> wait(std::size_t index) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, kArrivalLimit, [&] { return times_.size() > index; }))
            return std::nullopt;
        return times_[index];
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Clock::time_point> times_;
};

struct Rig {
    std::uint16_t udp_port = velantrix_tavori_test::free_loopback_port(SOCK_DGRAM);
    std::uint16_t ws_port = velantrix_tavori_test::free_loopback_port(SOCK_STREAM);
    PlayerWindow window{
        {.players = 1,
         .settings = {{"udp", {{"port", udp_port}, {"enabled", true}}},
                      {"wsApi",
                       {{"port", ws_port},
                        {"enabled", true},
                        {"faderMaxPlus10Db", false},
                        {"token", kToken}}}}}};
    Arrivals plays;
    Arrivals volumes;
    std::string failure;

    Rig() {
        if (!window.unavailable().empty()) {
            failure = window.unavailable();
            return;
        }
        FakePlayer& player = window.player(0);
        // The fake's own handling, with the arrival noted first.
        player.on("Play", [this, &player](const PlayerRequest&) {
            plays.note();
            auto s = player.state();
            s.transport = "PLAYING";
            player.set_state(s);
            return PlayerReply{200, tavori_testing::soap_response(kAvTransport, "Play", "")};
        });
        player.on("SetVolume", [this, &player](const PlayerRequest& request) {
            volumes.note();
            auto s = player.state();
            s.volume = std::atoi(request.arg("DesiredVolume").c_str());
            player.set_state(s);
            return PlayerReply{200, tavori_testing::soap_response(kRendering, "SetVolume", "")};
        });
        if (!window.start()) {
            failure = window.unavailable();
            return;
        }
        if (window.wait_for("document.querySelector('#ta-card-card-1 [data-badge]')"
                            "?.textContent.trim() === 'STOPPED'") != true)
            failure = "card 1 had no reading";
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

void report(benchmark::State& state, const char* name,
            const std::vector<Clock::duration>& samples, int lost) {
    const double p50 = ws_bench::percentile_us(samples, 0.50) / 1000.0;
    const double p99 = ws_bench::percentile_us(samples, 0.99) / 1000.0;
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["lost"] = lost;
    std::printf("%s: p50 %.2f ms, p99 %.2f ms over %zu commands (%d lost)\n", name, p50, p99,
                samples.size(), lost);
}

// Sends kCommands commands, each once the previous one has arrived (or was lost)
// and at least kSpacing after the previous send; collects send-to-arrival times.
template <typename Send>
void measure(benchmark::State& state, const char* name, Arrivals& arrivals, Send send) {
    std::vector<Clock::duration> samples;
    int lost = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCommands; ++i) {
            const std::size_t index = arrivals.count();
            const auto sent = Clock::now();
            if (!send(i)) {
                state.SkipWithError("the command could not be sent");
                return;
            }
            if (const auto arrived = arrivals.wait(index)) samples.push_back(*arrived - sent);
            else ++lost;
            std::this_thread::sleep_until(sent + kSpacing);
        }
    }
    report(state, name, samples, lost);
}

void UdpPlayToPlayRequest(benchmark::State& state) {
    if (!rig().failure.empty()) {
        state.SkipWithError(rig().failure.c_str());
        return;
    }
    measure(state, "UDP PLAY01 to Play", rig().plays, [](int) {
        return velantrix_tavori_test::send_loopback_datagram(rig().udp_port, "PLAY01");
    });
}

void FaderSetToSetVolume(benchmark::State& state) {
    if (!rig().failure.empty()) {
        state.SkipWithError(rig().failure.c_str());
        return;
    }
    ws_bench::Client client;
    if (!client.connect(rig().ws_port) ||
        !client.ask(Json{{"method", "auth"}, {"token", kToken}}.dump())) {
        state.SkipWithError("no control API connection");
        return;
    }
    // -6 dB and -12 dB in turn: 50 % and 25 %.
    measure(state, "control API set fader to SetVolume", rig().volumes, [&](int i) {
        const Json request = {{"method", "set"},
                              {"path", "/audio/mixers/0/faders/1/fader"},
                              {"payload", i % 2 == 0 ? -6.0 : -12.0}};
        return client.ask(request.dump());
    });
}

BENCHMARK(UdpPlayToPlayRequest)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FaderSetToSetVolume)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_targets::run_benchmarks(argc, argv);
}
