#pragma once
// Pieces the registry's files share.
#include <memory>
#include <stop_token>
#include <string>

#include "tavori_core/log.hpp"
#include "tavori_players/players.hpp"

namespace tavori_players::detail {

inline spdlog::logger& logger() {
    return tavori_core::log::get("tavori_players");
}

// Takes a snapshot of `ip` as the status of `id`.
inline StatusEvent status_of(std::string id, std::string ip) {
    auto snap = tavori_sonos::device::snapshot(ip);
    return StatusEvent{std::move(id), std::move(ip), std::move(snap)};
}

// The address of one configured player that has one (the registry has no order).
std::optional<std::string> any_configured_ip();

// The polling loop of one player until its stop is requested.
void spawn_poll(Sink sink, std::string id, std::string name, std::string ip, std::stop_token stop);

}  // namespace tavori_players::detail
