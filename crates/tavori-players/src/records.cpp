// The registry's records and their JSON forms.
#include <fmt/format.h>

#include "tavori_players/players.hpp"

namespace tavori_players {

namespace json = tavori_core::json;

std::expected<PlayerCfg, std::string> PlayerCfg::from_json(const json::Json& value) {
    PlayerCfg cfg;
    // All three fields are required strings. A missing or mistyped one fails with the reader's
    // text, for example "missing field `ip`".
    const json::Field fields[] = {
        {"id", true, json::into(cfg.id)},
        {"name", true, json::into(cfg.name)},
        {"ip", true, json::into(cfg.ip)},
    };
    // On failure the reader's error text is returned in place of the partly filled cfg.
    TRY(json::read_record(value, "PlayerCfg", fields));
    return cfg;
}

std::expected<std::vector<PlayerCfg>, std::string> PlayerCfg::list_from_json(
    const json::Json& value) {
    return json::read_list<PlayerCfg>(value);
}

json::OrderedJson StatusEvent::to_json() const {
    json::OrderedJson object;
    object["id"] = id;
    object["ip"] = ip;
    // The snapshot writes its fields into the same object after id and ip. They therefore sit at
    // the top level rather than nested.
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
    // The result is always an object with the single key "zones", holding [] when nothing was
    // found.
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
    // ok is written even for a failed browse, whose JSON is {"ok":false,"items":[]}.
    object["ok"] = ok;
    object["items"] = std::move(list);
    return object;
}

}  // namespace tavori_players
