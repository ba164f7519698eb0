// One thread per polled player, and the short-delay refresh after commands.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "internal.hpp"
#include "tavori_core/mutex_protected.hpp"
#include "tavori_core/thread.hpp"

namespace tavori_players {
namespace {

using namespace std::chrono_literals;

// The pause between polls. The thread waits on its stop token, so a removed
// player's thread ends as soon as the registry lets it go.
constexpr auto kPollPause = 1500ms;
constexpr auto kNudgeDelay = 350ms;

// The refreshes under way: for each card, the address its refresh is for.
using Pending = tavori_core::MutexProtected<std::map<std::string, std::string, std::less<>>>;

Pending& pending() {
    static auto* p = new Pending();
    return *p;
}

// Registers a refresh of `id` at `ip`; false when one for that address is under
// way. One pending for another address (the card was re-addressed) gives way.
bool schedule(std::string_view id, std::string_view ip) {
    return pending().with_locked([&](auto& by_id) {
        const auto [it, added] = by_id.try_emplace(std::string(id), ip);
        if (added) return true;
        if (it->second == ip) return false;
        it->second = ip;
        return true;
    });
}

// Ends the refresh of `id` at `ip`, unless one for another address took its place.
void finish(const std::string& id, const std::string& ip) {
    pending().with_locked([&](auto& by_id) {
        if (const auto it = by_id.find(id); it != by_id.end() && it->second == ip) by_id.erase(it);
    });
}

// A card removed or re-addressed since the command gets no refresh: the command
// went to a player the card no longer has, and a new address is polled at once.
void refresh(const Sink& sink, const std::string& id, const std::string& ip) {
    std::this_thread::sleep_for(kNudgeDelay);
    if (ip_of(id) != ip) {
        finish(id, ip);
        return;
    }
    StatusEvent status = detail::status_of(id, ip);
    finish(id, ip);
    (*sink)(Event{std::move(status)});
}

// Waits up to `limit` on the steady clock; true when the stop was requested. A
// stop request wakes the wait at once.
bool wait_for_stop(const std::stop_token& stop, std::chrono::milliseconds limit) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, limit, [] { return false; });
    return stop.stop_requested();
}

void poll_loop(const Sink& sink, const std::string& id, const std::string& name,
               const std::string& ip, const std::stop_token& stop) {
    detail::logger().info("sonos: polling '{}' @ {}", name, ip);
    while (!stop.stop_requested()) {
        (*sink)(Event{detail::status_of(id, ip)});
        if (wait_for_stop(stop, kPollPause)) break;
    }
    detail::logger().info("sonos: poll thread for '{}' exiting", name);
}

}  // namespace

namespace detail {

void spawn_poll(Sink sink, std::string id, std::string name, std::string ip, std::stop_token stop) {
    // A player that cannot be polled ends the process.
    tavori_core::thread::start_detached_or_abort(
        {}, [sink = std::move(sink), id = std::move(id), name = std::move(name), ip = std::move(ip),
             stop = std::move(stop)] { poll_loop(sink, id, name, ip, stop); });
}

}  // namespace detail

void nudge(const Sink& sink, std::string_view id, std::string_view ip) {
    if (!schedule(id, ip)) return;
    tavori_core::thread::start_detached_or_abort(
        {}, [sink, id = std::string(id), ip = std::string(ip)] { refresh(sink, id, ip); });
}

}  // namespace tavori_players
