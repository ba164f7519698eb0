#pragma once
// A control API server's state without its sockets: an Inner with registered
// clients whose outgoing queues the test reads, and an emitter that records.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tavori_core/json.hpp"
#include "tavori_core/ws_api.hpp"
#include "ws_api/inner.hpp"
#include "ws_api/outgoing.hpp"

namespace tavori_core::ws_api::harness {

struct Emitted {
    std::string event;
    json::Json payload;
};

class Harness {
    // Declared first: the emitter below captures them.
    struct Events {
        mutable std::mutex mutex;
        std::vector<Emitted> list;
    };
    std::shared_ptr<Events> events_ = std::make_shared<Events>();
    std::map<std::uint32_t, OutgoingReceiver> receivers_;

  public:
    explicit Harness(std::string token = "", double fader_max_db = 0.0,
                     Clock::time_point started_at = Clock::now())
        : inner(std::make_shared<Inner>(std::move(token), fader_max_db, started_at)),
          emit(std::make_shared<const EmitFunction>(
              [events = events_](std::string_view event, const json::Json& payload) {
                  std::lock_guard lock(events->mutex);
                  events->list.push_back({std::string(event), payload});
              })) {}

    // Registers a client under `id`, as a connection does after its handshake.
    void connect(std::uint32_t id) {
        auto queue = OutgoingQueue::make(nullptr);
        receivers_[id] = std::move(queue.receiver);
        ClientHandle client;
        client.tx = std::move(queue.sender);
        inner->clients.with_locked([&](Clients& clients) { clients[id] = std::move(client); });
    }

    void disconnect(std::uint32_t id) {
        inner->clients.with_locked([&](Clients& clients) { clients.erase(id); });
        receivers_.erase(id);
    }

    // The texts queued for the client since the last call.
    std::vector<std::string> sent(std::uint32_t id) {
        std::vector<std::string> texts;
        auto& receiver = receivers_.at(id);
        while (auto text = receiver.take()) texts.push_back(std::move(*text));
        return texts;
    }

    std::vector<Emitted> events() const {
        std::lock_guard lock(events_->mutex);
        return events_->list;
    }

    template <typename Change>
    void with_client(std::uint32_t id, Change&& change) {
        inner->clients.with_locked([&](Clients& clients) { change(clients.at(id)); });
    }

    // Copies of the server's state, each read under its lock.
    json::Json tree() const {
        return inner->tree.with_locked([](const SharedTree& tree) { return *tree; });
    }
    json::Json last_pushed() const {
        return inner->last_pushed.with_locked([](const SharedTree& tree) { return *tree; });
    }
    HeldLevels held() const {
        return inner->held.with_locked([](const HeldLevels& held) { return held; });
    }
    void set_tree(json::Json tree) {
        inner->tree.with_locked([&](SharedTree& served) {
            served = std::make_shared<const json::Json>(std::move(tree));
        });
    }
    void hold(std::uint32_t fader, HeldDb level) {
        inner->held.with_locked([&](HeldLevels& held) { held[fader] = level; });
    }

    std::shared_ptr<Inner> inner;
    EmitCallback emit;
};

}  // namespace tavori_core::ws_api::harness
