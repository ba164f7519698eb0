#pragma once
// The page's card snapshot for the control API, and its push: the snapshot
// becomes the fader tree that reads are served from, and what changed since the
// last push goes to the subscribed clients as one "update" message each.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tavori_core/json.hpp"
#include "tavori_core/ws_api.hpp"

namespace tavori_core::ws_api {

// The take a card holds.
struct PushTake {
    std::string label;
    std::string artist;
    std::uint64_t elapsed_ms = 0;
    std::uint64_t duration_ms = 0;

    static std::expected<PushTake, std::string> from_json(const json::Json& value);
};

// One card, as the page last knows it.
struct PushPlayer {
    std::string name;
    double volume = 0.0;  // percent as received, not clamped
    bool just_connected = false;
    bool on = false;
    std::uint32_t sel = 0;
    std::uint32_t favorites = 0;
    std::string zone;
    std::optional<PushTake> take = std::nullopt;

    static std::expected<PushPlayer, std::string> from_json(const json::Json& value);
};

// All cards in card order: entry i is card and fader i + 1.
struct PushSnapshot {
    std::vector<PushPlayer> players;

    static std::expected<PushSnapshot, std::string> from_json(const json::Json& value);
};

// Whole milliseconds of a number: rounded half away from zero, 0 for zero and
// below, the largest u64 for anything past it.
std::uint64_t saturating_milliseconds(double ms);

// The card numbers (from 1, in card order) whose zone has just connected.
std::vector<std::uint32_t> just_connected_cards(const std::vector<PushPlayer>& players);

// Replaces the running server's fader tree with the snapshot's and sends the
// changes to the clients; succeeds (and does nothing) when no server runs.
std::expected<void, std::string> push_snapshot(AppWsApi& api, PushSnapshot snapshot);

}  // namespace tavori_core::ws_api
