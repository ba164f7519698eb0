#pragma once
// The waiting events of the remote-control servers on their way to the page.
// Outside equipment can send commands at any rate, so the queue is bounded:
// when it is full, a new "ws-api:set" replaces the newest waiting one of the
// same player and key (a fader's last position always arrives last), and any other new
// event is dropped and counted. Callable from any thread; it never waits.
#include <chrono>
#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "tavori_core/mutex_protected.hpp"

namespace velantrix_tavori_lib::shell {

// The most events that wait for the page.
inline constexpr std::size_t kMaxWaitingRemoteEvents = 256;
// Drops are reported at most once in this time, with their count.
inline constexpr std::chrono::seconds kDropWarningInterval{1};

class RemoteEventQueue {
  public:
    using Clock = std::chrono::steady_clock;

    struct Event {
        std::string name;
        std::string payload;  // encoded JSON
        // Events with the same non-empty key replace each other when the queue is full.
        std::string replaces;
    };

    enum class Outcome { Queued, Replaced, Dropped };

    struct Pushed {
        Outcome outcome;
        // The queue had run empty: its reader must be woken.
        bool wake;
        // Drops to report now, counted since the last report.
        std::optional<std::uint64_t> report_drops;
    };

    explicit RemoteEventQueue(std::size_t bound = kMaxWaitingRemoteEvents) : bound_(bound) {}

    Pushed push(Event event, Clock::time_point now = Clock::now());
    // The oldest waiting event; nothing when none waits (the next push then wakes).
    std::optional<Event> take();

    std::size_t size() const;
    std::uint64_t dropped() const;

  private:
    struct Waiting {
        std::deque<Event> events;
        bool reader_idle = true;
        std::uint64_t dropped = 0;
        std::uint64_t unreported = 0;
        std::optional<Clock::time_point> last_report;
    };

    const std::size_t bound_;
    tavori_core::MutexProtected<Waiting> waiting_;
};

// The replacement key of an event: "ws-api:set" events of one player and key
// replace each other; others have none.
std::string replacement_key(std::string_view name, const nlohmann::ordered_json& payload);

}  // namespace velantrix_tavori_lib::shell
