#pragma once
// Loopback control API clients for the benchmarks: a running server with a
// fader tree of 99 cards, and blocking Beast WebSocket clients.
#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tavori_core/ws_api.hpp"
#include "tavori_core/ws_api/push.hpp"
#include "tavori_testing/free_port.hpp"

namespace ws_bench {

namespace ws_api = tavori_core::ws_api;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

inline constexpr std::size_t kCards = 99;
inline constexpr std::size_t kClients = 10;

inline ws_api::PushSnapshot household(std::uint32_t sel = 0) {
    ws_api::PushSnapshot snapshot;
    for (std::size_t i = 0; i < kCards; ++i)
        snapshot.players.push_back(ws_api::PushPlayer{
            .name = "Room " + std::to_string(i + 1), .volume = static_cast<double>(i % 100),
            .on = i % 2 == 0, .sel = sel, .favorites = 12, .zone = "Zone " + std::to_string(i + 1),
            .take = ws_api::PushTake{.label = "Track", .artist = "Artist", .elapsed_ms = 1000,
                                     .duration_ms = 200000}});
    return snapshot;
}

// A running server whose tree holds the household; stopped when it goes.
struct Server {
    ws_api::AppWsApi api;
    std::uint16_t port = tavori_testing::free_tcp_port();
    bool running = false;

    Server() {
        const auto emit = std::make_shared<const ws_api::EmitFunction>(
            [](std::string_view, const nlohmann::json&) {});
        running = port != 0 && ws_api::start(api, emit, port, "", 0.0).has_value() &&
                  ws_api::push_snapshot(api, household()).has_value();
    }
    ~Server() { ws_api::stop(api); }
};

struct Client {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    beast::flat_buffer buffer;

    bool connect(std::uint16_t port) {
        boost::system::error_code error;
        ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), error);
        if (!error) ws.next_layer().set_option(tcp::no_delay(true), error);
        if (!error) ws.handshake("127.0.0.1", "/", error);
        return !error;
    }

    // Sends one request and reads the next text; false on a broken connection.
    bool ask(std::string_view request) {
        boost::system::error_code error;
        ws.write(asio::buffer(request.data(), request.size()), error);
        if (!error) read(error);
        return !error;
    }

    void read(boost::system::error_code& error) {
        buffer.clear();
        ws.read(buffer, error);
    }
};

// A registered client on its own thread writing the same frame over and over,
// as fast as the server takes it, until it goes.
class Streamer {
  public:
    Streamer(std::uint16_t port, std::string frame) {
        connected_ = client_.connect(port);
        while (burst_.size() < 65536) burst_ += frame;
        if (connected_) thread_ = std::thread([this] { stream(); });
    }
    ~Streamer() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    Streamer(const Streamer&) = delete;
    Streamer& operator=(const Streamer&) = delete;

    bool connected() const { return connected_; }
    std::uint64_t sent() const { return sent_; }

  private:
    // Past the handshake, the frames go straight onto the TCP stream.
    void stream() {
        boost::system::error_code error;
        while (!stopping_ && !error) {
            asio::write(client_.ws.next_layer(), asio::buffer(burst_), error);
            sent_ += burst_.size();
        }
    }

    Client client_;
    std::string burst_;
    bool connected_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

// The value at the given fraction of sorted samples, in microseconds.
inline double percentile_us(std::vector<Clock::duration> samples, double fraction) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const auto at = static_cast<std::size_t>(
        std::min<double>(samples.size() - 1, std::ceil(fraction * samples.size()) - 1));
    return std::chrono::duration<double, std::micro>(samples[at]).count();
}

}  // namespace ws_bench
