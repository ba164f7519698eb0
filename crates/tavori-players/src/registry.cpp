// The configured players and their polling threads.
#include <set>
#include <unordered_map>

#include "internal.hpp"
#include "tavori_core/mutex_protected.hpp"

namespace tavori_players {
namespace {

constexpr std::size_t kMaxPlayers = 99;

struct Slot {
    PlayerCfg cfg;
    // Asked to stop when the slot goes; its polling thread wakes at once.
    std::stop_source stop;
};

using Slots = std::unordered_map<std::string, Slot>;
using Registry = tavori_core::MutexProtected<Slots>;

Registry& registry() {
    static auto* r = new Registry();
    return *r;
}

// The first 99 entries, each id once: a later entry with the same id would
// otherwise replace a kept or just-started slot's config, and its thread would
// poll one address while ip_of answered another.
std::vector<PlayerCfg> first_of_each_id(std::vector<PlayerCfg> players) {
    if (players.size() > kMaxPlayers) players.resize(kMaxPlayers);
    std::vector<PlayerCfg> out;
    std::set<std::string, std::less<>> seen;
    for (auto& cfg : players)
        if (seen.insert(cfg.id).second) out.push_back(std::move(cfg));
    return out;
}

// Stops the threads of slots that are not kept and drops those slots.
void stop_unkept(Slots& slots, const std::vector<PlayerCfg>& taken) {
    std::set<std::string, std::less<>> keep;
    for (const auto& cfg : taken) {
        const auto it = slots.find(cfg.id);
        if (it != slots.end() && it->second.cfg.ip == cfg.ip) keep.insert(cfg.id);
    }
    for (auto it = slots.begin(); it != slots.end();) {
        if (keep.contains(it->first)) {
            ++it;
            continue;
        }
        it->second.stop.request_stop();
        it = slots.erase(it);
    }
}

}  // namespace

void set_players(const Sink& sink, std::vector<PlayerCfg> players) {
    const std::vector<PlayerCfg> taken = first_of_each_id(std::move(players));
    registry().with_locked([&](Slots& slots) {
        stop_unkept(slots, taken);
        for (const auto& cfg : taken) {
            if (auto it = slots.find(cfg.id); it != slots.end()) {
                it->second.cfg = cfg;
                continue;
            }
            std::stop_source stop;
            if (!cfg.ip.empty())
                detail::spawn_poll(sink, cfg.id, cfg.name, cfg.ip, stop.get_token());
            slots.emplace(cfg.id, Slot{cfg, std::move(stop)});
        }
        detail::logger().info("sonos: {} player(s) configured", slots.size());
    });
}

std::optional<std::string> ip_of(std::string_view id) {
    return registry().with_locked([&](const Slots& slots) -> std::optional<std::string> {
        const auto it = slots.find(std::string(id));
        if (it == slots.end() || it->second.cfg.ip.empty()) return std::nullopt;
        return it->second.cfg.ip;
    });
}

namespace detail {

std::optional<std::string> any_configured_ip() {
    return registry().with_locked([](const Slots& slots) -> std::optional<std::string> {
        for (const auto& [id, slot] : slots)
            if (!slot.cfg.ip.empty()) return slot.cfg.ip;
        return std::nullopt;
    });
}

}  // namespace detail
}  // namespace tavori_players
