#pragma once
// The state that one running control API server shares between its thread
// (the connections and their requests) and the main thread (pushes, start and
// stop): the fader tree served and the one last pushed, the registered clients
// with their queues, subscriptions and write times, the levels clients wrote,
// and what the server was started with (token, start time, fader top, next
// client id). Shared by reference counting, it lives as long as any holder
// keeps it. Each field that changes has its own lock. Of two locks held
// together, `clients` comes before `last_pushed`; `tree` and `held` are always
// taken alone. The connections' own state (sockets, seats, pacing) is not
// here: it lives on the server's thread, in its Runtime.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tavori_core/mutex_protected.hpp"
#include "tavori_core/ws_api.hpp"
#include "ws_api/outgoing.hpp"

namespace tavori_core::ws_api {

using Clock = std::chrono::steady_clock;

// A fader tree as served or as last pushed. It is never changed once shared,
// so the served and the last pushed tree are one object until they differ.
using SharedTree = std::shared_ptr<const nlohmann::json>;

// The most clients one server registers.
inline constexpr std::size_t kMaxClients = 10;

// The dB level a client wrote to a fader and the volume percent it was mapped to.
struct HeldDb {
    double db = 0.0;
    double percent = 0.0;
};

// One registered connection.
struct ClientHandle {
    // The connection's queue of outgoing texts, each sent as one Text frame.
    OutgoingSender tx;
    // Subscribed paths, in order of subscription.
    std::vector<std::string> subscriptions;
    // Fader number to the time of this client's last fader write.
    std::map<std::uint32_t, Clock::time_point> set_times;
    bool authenticated = false;
};

// Client id to its handle; at most kMaxClients entries.
using Clients = std::map<std::uint32_t, ClientHandle>;
// Fader number to the level a client wrote there.
using HeldLevels = std::map<std::uint32_t, HeldDb>;

struct Inner {
    // The fader tree that reads are served from.
    MutexProtected<SharedTree> tree{
        std::in_place, std::make_shared<const nlohmann::json>(nlohmann::json::object())};

    // The fader tree as last pushed to the clients.
    MutexProtected<SharedTree> last_pushed{
        std::in_place, std::make_shared<const nlohmann::json>(nlohmann::json::object())};

    MutexProtected<Clients> clients;

    MutexProtected<HeldLevels> held;

    // Set at start, never changed.
    const std::string token;
    const Clock::time_point started_at;
    const double fader_max_db;  // 0.0 or 10.0

    // The next client id: 1 at start, taken while `clients` is locked, so
    // ids are never reused within one server.
    std::atomic<std::uint32_t> next_id{1};

    Inner(std::string token_, double fader_max_db_)
        : token(std::move(token_)), started_at(Clock::now()), fader_max_db(fader_max_db_) {}
    // Started at a given instant (tests read "_uptime" against it).
    Inner(std::string token_, double fader_max_db_, Clock::time_point started_at_)
        : token(std::move(token_)), started_at(started_at_), fader_max_db(fader_max_db_) {}
    Inner(const Inner&) = delete;
    Inner& operator=(const Inner&) = delete;
};

}  // namespace tavori_core::ws_api
