#include "remote_event_queue.hpp"

#include <algorithm>

namespace velantrix_tavori_lib::shell {

RemoteEventQueue::Pushed RemoteEventQueue::push(Event event, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const bool wake = std::exchange(reader_idle_, false);
    if (waiting_.size() < bound_) {
        waiting_.push_back(std::move(event));
        return {.outcome = Outcome::Queued, .wake = wake, .report_drops = std::nullopt};
    }
    if (replace_waiting(event))
        return {.outcome = Outcome::Replaced, .wake = wake, .report_drops = std::nullopt};
    ++dropped_;
    ++unreported_;
    std::optional<std::uint64_t> report;
    if (!last_report_ || now - *last_report_ >= kDropWarningInterval) {
        report = std::exchange(unreported_, 0);
        last_report_ = now;
    }
    return {.outcome = Outcome::Dropped, .wake = wake, .report_drops = report};
}

bool RemoteEventQueue::replace_waiting(Event& event) {
    if (event.replaces.empty()) return false;
    const auto same = std::ranges::find_if(waiting_, [&](const Event& waiting) {
        return waiting.replaces == event.replaces;
    });
    if (same == waiting_.end()) return false;
    *same = std::move(event);
    return true;
}

std::optional<RemoteEventQueue::Event> RemoteEventQueue::take() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
        reader_idle_ = true;
        return std::nullopt;
    }
    Event next = std::move(waiting_.front());
    waiting_.pop_front();
    return next;
}

std::size_t RemoteEventQueue::size() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

std::uint64_t RemoteEventQueue::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::string replacement_key(std::string_view name, const nlohmann::ordered_json& payload) {
    if (name != "ws-api:set" || !payload.is_object()) return {};
    const auto player = payload.find("player");
    const auto key = payload.find("key");
    if (player == payload.end() || key == payload.end()) return {};
    return player->dump() + " " + key->dump();
}

}  // namespace velantrix_tavori_lib::shell
