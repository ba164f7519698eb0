// One thread per polled player, and the short-delay refresh after commands.
#include <chrono>
#include <mutex>
#include <set>

#include "internal.hpp"

namespace tavori_players {
namespace {

using namespace std::chrono_literals;

// The pause between polls, in steps that let a removed player's thread end quickly.
constexpr int kWaitSteps = 15;
constexpr auto kWaitStep = 100ms;
constexpr auto kNudgeDelay = 350ms;

struct Pending {
    std::mutex mutex;
    std::set<std::string, std::less<>> ids;
};

Pending& pending() {
    static auto* p = new Pending();
    return *p;
}

void poll_loop(const Sink& sink, const std::string& id, const std::string& name,
               const std::string& ip, const detail::StopFlag& stop) {
    detail::logger().info("sonos: polling '{}' @ {}", name, ip);
    while (!stop->load(std::memory_order_relaxed)) {
        (*sink)(Event{detail::status_of(id, ip)});
        for (int step = 0; step < kWaitSteps && !stop->load(std::memory_order_relaxed); ++step)
            std::this_thread::sleep_for(kWaitStep);
    }
    detail::logger().info("sonos: poll thread for '{}' exiting", name);
}

}  // namespace

namespace detail {

void spawn_poll(Sink sink, std::string id, std::string name, std::string ip, StopFlag stop) {
    spawn_detached([sink = std::move(sink), id = std::move(id), name = std::move(name),
                    ip = std::move(ip),
                    stop = std::move(stop)] { poll_loop(sink, id, name, ip, stop); });
}

}  // namespace detail

void nudge(const Sink& sink, std::string_view id, std::string_view ip) {
    {
        Pending& p = pending();
        std::lock_guard lock(p.mutex);
        if (!p.ids.insert(std::string(id)).second) return;
    }
    detail::spawn_detached([sink, id = std::string(id), ip = std::string(ip)] {
        std::this_thread::sleep_for(kNudgeDelay);
        StatusEvent status = detail::status_of(id, ip);
        {
            Pending& p = pending();
            std::lock_guard lock(p.mutex);
            p.ids.erase(id);
        }
        (*sink)(Event{std::move(status)});
    });
}

}  // namespace tavori_players
