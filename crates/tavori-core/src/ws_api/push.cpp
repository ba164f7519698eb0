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
    inner.last_pushed.with_locked([&](SharedTree& last_pushed) {
        if (!last_pushed->is_object()) return;
        auto kept = std::make_shared<Json>(*last_pushed);
        for (const auto fader : faders) kept->erase(std::to_string(fader));
        last_pushed = std::move(kept);
    });
    log::get(kLogTarget)
        .info("ws-api: zone(s) {} connected — Sonos level restated to every client",
              bracketed(faders));
}

SharedTree new_tree(Inner& inner, const PushSnapshot& snapshot) {
    return inner.held.with_locked([&](HeldLevels& held) {
        return std::make_shared<const Json>(
            build_fader_tree(snapshot.players, inner.fader_max_db, held));
    });
}

// The trees a push replaces: they are freed once its texts are queued and its
// locks are let go, so that freeing them holds up neither clients nor readers.
struct ReplacedTrees {
    SharedTree served;
    SharedTree pushed;
};

void serve_tree(Inner& inner, const SharedTree& tree, ReplacedTrees& replaced) {
    inner.tree.with_locked(
        [&](SharedTree& served) { replaced.served = std::exchange(served, tree); });
}

std::string update_text(const std::vector<const Change*>& changes) {
    return compact(Json{{"method", "update"}, {"payload", nested_changes(changes)}});
}

// The changes from the last pushed tree to `tree`, which becomes the last pushed.
std::vector<Change> changes_since_last_push(Inner& inner, bool anyone_listens,
                                            const SharedTree& tree, ReplacedTrees& replaced) {
    return inner.last_pushed.with_locked([&](SharedTree& last_pushed) -> std::vector<Change> {
        if (!anyone_listens) {
            // Nobody to tell: keep the base current, so a value that changes and
            // changes back meanwhile is not missed by a client that connects
            // later. An empty base (after a start) stays empty, so the first
            // push that finds a client reports everything.
            if (!last_pushed->empty()) replaced.pushed = std::exchange(last_pushed, tree);
            return {};
        }
        auto changes = tree_changes(*last_pushed, *tree);
        if (!changes.empty()) replaced.pushed = std::exchange(last_pushed, tree);
        return changes;
    });
}

// Compares and sends; the caller holds the clients lock. Clients that select
// the same changes (all those subscribed to every fader, say) share one text.
void send_changes(Inner& inner, Clients& clients, const SharedTree& tree, Clock::time_point now,
                  ReplacedTrees& replaced) {
    const std::vector<Change> changes =
        changes_since_last_push(inner, !clients.empty(), tree, replaced);
    if (changes.empty()) return;
    std::vector<const Change*> texted;
    std::string text;
    for (auto& [id, client] : clients) {
        if (client.subscriptions.empty()) continue;
        auto selected = push_filter(changes, client, now);
        if (selected.empty()) continue;
        if (selected != texted) {
            text = update_text(selected);
            texted = std::move(selected);
        }
        client.tx.push(text);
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
    ReplacedTrees replaced;
    api.server.with_locked([&](const std::optional<RunningServer>& server) {
        if (!server) return;
        Inner& inner = *server->inner;
        if (const auto joined = just_connected_cards(snapshot.players); !joined.empty())
            forget_just_connected(inner, joined);
        const SharedTree tree = new_tree(inner, snapshot);
        serve_tree(inner, tree, replaced);
        inner.clients.with_locked(
            [&](Clients& clients) { send_changes(inner, clients, tree, now, replaced); });
    });
    return {};
}

std::expected<void, std::string> push_snapshot(AppWsApi& api, PushSnapshot snapshot) {
    return push_snapshot_at(api, std::move(snapshot), Clock::now());
}

}  // namespace tavori_core::ws_api
