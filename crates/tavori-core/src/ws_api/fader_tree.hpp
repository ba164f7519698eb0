#pragma once
// The fader tree: one node per card of the page's snapshot under its card
// number as decimal text, each with the same eleven keys.
#include <cstdint>
#include <map>
#include <vector>

#include "tavori_core/json.hpp"
#include "tavori_core/ws_api/push.hpp"

namespace tavori_core::ws_api {

struct HeldDb;

// The level a fader shows for a card's volume: the level a client wrote while
// the card still holds the percent it mapped to (`held` is pruned otherwise),
// else the volume's own level at the fader top.
double fader_level(std::uint32_t fader, double volume, double gain,
                   std::map<std::uint32_t, HeldDb>& held);

// The node of card `fader`.
json::Json fader_node_json(std::uint32_t fader, const PushPlayer& player, double level,
                           double gain);

// The whole tree; the caller holds the held lock. Held levels of faders that
// have no node in it are dropped: a write may name any fader number.
json::Json build_fader_tree(const std::vector<PushPlayer>& players, double top_db,
                            std::map<std::uint32_t, HeldDb>& held);

}  // namespace tavori_core::ws_api
