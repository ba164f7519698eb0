/*
 * Bounded queue of remote events behind one mutex, so push and take may come from different
 * threads. push appends while the queue is below the bound. When it is full, push overwrites the
 * newest waiting event with the same replacement key; failing that, it counts a drop and, at most
 * once per kDropWarningInterval, returns how many drops to report. take pops the oldest event. On
 * an empty queue, take marks the reader idle, so the next push tells its caller to wake it.
 */
#include "remote_event_queue.hpp"

#include <algorithm>

namespace velantrix_tavori_lib::shell {
namespace {

using Event = RemoteEventQueue::Event;

// Puts `event` in place of the newest waiting one with its replacement key, if
// any: an older twin may still go out before it, but never after it, so the
// value written last is delivered last.
bool replace_waiting(std::deque<Event>& events, Event& event) {
    // An empty key never matches, so such an event can only be queued or dropped.
    if (event.replaces.empty()) return false;
    const auto same = std::ranges::find_if(
        events.rbegin(), events.rend(),
        [&](const Event& waiting) { return waiting.replaces == event.replaces; });
    if (same == events.rend()) return false;
    *same = std::move(event);
    return true;
}

}  // namespace

RemoteEventQueue::Pushed RemoteEventQueue::push(Event event, Clock::time_point now) {
    return waiting_.with_locked([&](Waiting& w) -> Pushed {
        // Only the first push after take has found the queue empty sees true; the flag is then
        // cleared for later pushes.
        const bool wake = std::exchange(w.reader_idle, false);
        if (w.events.size() < bound_) {
            w.events.push_back(std::move(event));
            return {.outcome = Outcome::Queued, .wake = wake, .report_drops = std::nullopt};
        }
        if (replace_waiting(w.events, event))
            return {.outcome = Outcome::Replaced, .wake = wake, .report_drops = std::nullopt};
        ++w.dropped;
        ++w.unreported;
        std::optional<std::uint64_t> report;
        // The first drop ever reports 1 at once. Drops within the next second add to unreported,
        // and the first drop a second or more later reports them all, itself included.
        if (!w.last_report || now - *w.last_report >= kDropWarningInterval) {
            report = std::exchange(w.unreported, 0);
            w.last_report = now;
        }
        return {.outcome = Outcome::Dropped, .wake = wake, .report_drops = report};
    });
}

std::optional<RemoteEventQueue::Event> RemoteEventQueue::take() {
    return waiting_.with_locked([](Waiting& w) -> std::optional<Event> {
        if (w.events.empty()) {
            w.reader_idle = true;
            return std::nullopt;
        }
        Event next = std::move(w.events.front());
        w.events.pop_front();
        return next;
    });
}

std::size_t RemoteEventQueue::size() const {
    return waiting_.with_locked([](const Waiting& w) { return w.events.size(); });
}

std::uint64_t RemoteEventQueue::dropped() const {
    return waiting_.with_locked([](const Waiting& w) { return w.dropped; });
}

std::string replacement_key(std::string_view name, const nlohmann::ordered_json& payload) {
    if (name != "ws-api:set" || !payload.is_object()) return {};
    const auto player = payload.find("player");
    const auto key = payload.find("key");
    if (player == payload.end() || key == payload.end()) return {};
    // Dumped JSON keeps types apart: player "a" with key 3 gives "a" 3 with the quotes, a
    // different key from player "a" with key "3".
    return player->dump() + " " + key->dump();
}

}  // namespace velantrix_tavori_lib::shell
