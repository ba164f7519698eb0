/*
 * Builds the JSON fader tree from a player list. Each player gets a node under its 1-based card
 * number. Its level is the dB a client wrote, kept in `held` while the card's volume still matches
 * that write; otherwise the level is worked out from the gain. Building the tree also removes
 * every `held` entry that no node uses.
 */
#include "ws_api/fader_tree.hpp"

#include <string>

#include "ws_api/fader_scale.hpp"
#include "ws_api/inner.hpp"

namespace tavori_core::ws_api {

using json::Json;

double fader_level(std::uint32_t fader, double volume, double gain,
                   std::map<std::uint32_t, HeldDb>& held) {
    const auto entry = held.find(fader);
    if (entry != held.end()) {
        // The stored percent must equal the volume exactly. Any change of the card's volume drops
        // the written level, and the fader goes back to showing db_of_gain.
        if (entry->second.percent == volume) return entry->second.db;
        held.erase(entry);
    }
    return db_of_gain(gain);
}

Json fader_node_json(std::uint32_t fader, const PushPlayer& player, double level, double gain) {
    // Built once and copied into every node, so the meter always shows kSilentDb twice.
    static const Json silent_meter = {{"_input", {kSilentDb, kSilentDb}}};
    // Built key by key: an initializer list would copy every value once more, and
    // a push builds up to 99 of these.
    Json node = Json::object();
    node["_favorites"] = player.favorites;
    node["_percent"] = player.volume;
    Json& take = node["_take"];
    if (player.take) {
        take["artist"] = player.take->artist;
        take["duration"] = player.take->duration_ms;
        take["elapsed"] = player.take->elapsed_ms;
        take["label"] = player.take->label;
    }
    node["_volume"] = gain;
    node["_zone"] = player.zone;
    node["fader"] = level;
    node["id"] = fader;
    node["label"] = player.name;
    node["meter"] = silent_meter;
    node["on"] = player.on;
    node["sel"] = player.sel;
    return node;
}

Json build_fader_tree(const std::vector<PushPlayer>& players, double top_db,
                      std::map<std::uint32_t, HeldDb>& held) {
    Json tree = Json::object();
    std::uint32_t fader = 0;
    for (const PushPlayer& player : players) {
        ++fader;
        const double gain = gain_of_volume(player.volume, top_db);
        tree[std::to_string(fader)] =
            fader_node_json(fader, player, fader_level(fader, player.volume, gain, held), gain);
    }
    const std::uint32_t last = fader;
    // Numbering starts at 1, so fader 0 never gets a node. For example, with three players the
    // held entries 0 and 4 are dropped, and entries 1 to 3 stay.
    std::erase_if(held,
                  [last](const auto& entry) { return entry.first == 0 || entry.first > last; });
    return tree;
}

}  // namespace tavori_core::ws_api
