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
        if (entry->second.percent == volume) return entry->second.db;
        held.erase(entry);
    }
    return db_of_gain(gain);
}

Json fader_node_json(std::uint32_t fader, const PushPlayer& player, double level, double gain) {
    Json take = nullptr;
    if (player.take)
        take = {{"artist", player.take->artist},
                {"duration", player.take->duration_ms},
                {"elapsed", player.take->elapsed_ms},
                {"label", player.take->label}};
    return {
        {"_favorites", player.favorites},
        {"_percent", player.volume},
        {"_take", std::move(take)},
        {"_volume", gain},
        {"_zone", player.zone},
        {"fader", level},
        {"id", fader},
        {"label", player.name},
        {"meter", {{"_input", {SILENT_DB, SILENT_DB}}}},
        {"on", player.on},
        {"sel", player.sel},
    };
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
    return tree;
}

}  // namespace tavori_core::ws_api
