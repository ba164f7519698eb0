// The registry's records and their JSON forms.
#include <fmt/format.h>

#include "tavori_players/players.hpp"

namespace tavori_players {

namespace json = tavori_core::json;

std::expected<PlayerCfg, std::string> PlayerCfg::from_json(const json::Json& value) {
    PlayerCfg cfg;
    const auto text = [](std::string& out) {
        return [&out](const json::Json& j) -> std::optional<std::string> {
            auto s = json::read_string(j);
            if (!s) return s.error();
            out = std::move(*s);
            return std::nullopt;
        };
    };
    const json::Field fields[] = {
        {"id", true, text(cfg.id)},
        {"name", true, text(cfg.name)},
        {"ip", true, text(cfg.ip)},
    };
    if (auto error = json::read_record(value, "PlayerCfg", fields)) return std::unexpected(*error);
    return cfg;
}

std::expected<std::vector<PlayerCfg>, std::string> PlayerCfg::list_from_json(
    const json::Json& value) {
    if (!value.is_array()) return std::unexpected(json::invalid_type(value, "a sequence"));
    std::vector<PlayerCfg> players;
    players.reserve(value.size());
    for (const auto& entry : value) {
        auto cfg = from_json(entry);
        if (!cfg) return std::unexpected(cfg.error());
        players.push_back(std::move(*cfg));
    }
    return players;
}

json::OrderedJson StatusEvent::to_json() const {
    json::OrderedJson object;
    object["id"] = id;
    object["ip"] = ip;
    snapshot.serialize(object);
    return object;
}

json::OrderedJson DiscoverResult::to_json() const {
    json::OrderedJson list = json::OrderedJson::array();
    for (const auto& zone : zones) {
        json::OrderedJson z;
        tavori_sonos::discovery::to_json(z, zone);
        list.push_back(std::move(z));
    }
    return {{"zones", std::move(list)}};
}

json::OrderedJson BrowseResult::to_json() const {
    json::OrderedJson list = json::OrderedJson::array();
    for (const auto& item : items) {
        json::OrderedJson i;
        tavori_sonos::didl::to_json(i, item);
        list.push_back(std::move(i));
    }
    json::OrderedJson object;
    object["ok"] = ok;
    object["items"] = std::move(list);
    return object;
}

}  // namespace tavori_players
