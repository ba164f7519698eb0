// The page's snapshot push: the new fader tree is served at once, and each
// subscribed client gets what changed since the last pushed tree in one
// "update" message.
#include <fmt/format.h>

#include "tavori_core/log.hpp"
#include "ws_api/fader_tree.hpp"
#include "ws_api/push_at.hpp"
#include "ws_api/push_filter.hpp"
#include "ws_api/replies.hpp"
#include "ws_api/tree_changes.hpp"

namespace tavori_core::ws_api {
namespace {

using json::Json;

std::string bracketed(const std::vector<std::uint32_t>& numbers) {
    return fmt::format("[{}]", fmt::join(numbers, ", "));
}

// A card whose zone (re)connected restates its level: no held level, no echo
// window, and no node in the last pushed tree, so every key of it is a change.
void forget_just_connected(Inner& inner, const std::vector<std::uint32_t>& faders) {
    inner.held.with_locked([&](HeldLevels& held) {
        for (const auto fader : faders) held.erase(fader);
    });
    inner.clients.with_locked([&](Clients& clients) {
        for (auto& [id, client] : clients)
            for (const auto fader : faders) client.set_times.erase(fader);
    });
    inner.last_pushed.with_locked([&](Json& last_pushed) {
        if (last_pushed.is_object())
            for (const auto fader : faders) last_pushed.erase(std::to_string(fader));
    });
    log::get(kLogTarget)
        .info("ws-api: zone(s) {} connected — Sonos level restated to every client",
              bracketed(faders));
}

Json new_tree(Inner& inner, const PushSnapshot& snapshot) {
    return inner.held.with_locked([&](HeldLevels& held) {
        return build_fader_tree(snapshot.players, inner.fader_max_db, held);
    });
}

void serve_tree(Inner& inner, const Json& tree) {
    inner.tree.with_locked([&](Json& served) { served = tree; });
}

std::string update_text(const std::vector<const Change*>& changes) {
    return compact(Json{{"method", "update"}, {"payload", nested_changes(changes)}});
}

// The changes from the last pushed tree to `tree`, which becomes the last pushed.
std::vector<Change> changes_since_last_push(Inner& inner, bool anyone_listens, Json tree) {
    return inner.last_pushed.with_locked([&](Json& last_pushed) -> std::vector<Change> {
        if (!anyone_listens) {
            // Nobody to tell: keep the base current, so a value that changes and
            // changes back meanwhile is not missed by a client that connects
            // later. An empty base (after a start) stays empty, so the first
            // push that finds a client reports everything.
            if (!last_pushed.empty()) last_pushed = std::move(tree);
            return {};
        }
        auto changes = tree_changes(last_pushed, tree);
        if (!changes.empty()) last_pushed = std::move(tree);
        return changes;
    });
}

// Compares and sends; the caller holds the clients lock.
void send_changes(Inner& inner, Clients& clients, Json tree, Clock::time_point now) {
    const std::vector<Change> changes =
        changes_since_last_push(inner, !clients.empty(), std::move(tree));
    if (changes.empty()) return;
    for (auto& [id, client] : clients) {
        if (client.subscriptions.empty()) continue;
        const auto selected = push_filter(changes, client, now);
        if (!selected.empty()) client.tx.push(update_text(selected));
    }
}

}  // namespace

std::vector<std::uint32_t> just_connected_cards(const std::vector<PushPlayer>& players) {
    std::vector<std::uint32_t> cards;
    for (std::size_t i = 0; i < players.size(); ++i)
        if (players[i].just_connected) cards.push_back(static_cast<std::uint32_t>(i + 1));
    return cards;
}

std::expected<void, std::string> push_snapshot_at(AppWsApi& api, PushSnapshot snapshot,
                                                  Clock::time_point now) {
    api.server.with_locked([&](const std::optional<RunningServer>& server) {
        if (!server) return;
        Inner& inner = *server->inner;
        if (const auto joined = just_connected_cards(snapshot.players); !joined.empty())
            forget_just_connected(inner, joined);
        Json tree = new_tree(inner, snapshot);
        serve_tree(inner, tree);
        inner.clients.with_locked(
            [&](Clients& clients) { send_changes(inner, clients, std::move(tree), now); });
    });
    return {};
}

std::expected<void, std::string> push_snapshot(AppWsApi& api, PushSnapshot snapshot) {
    return push_snapshot_at(api, std::move(snapshot), Clock::now());
}

}  // namespace tavori_core::ws_api
