#include "ws_api/auth_pacing.hpp"

#include <algorithm>

namespace tavori_core::ws_api {

AuthPacing::Clock::time_point AuthPacing::answer_failure_at(const boost::asio::ip::address& peer,
                                                            Clock::time_point now) {
    auto found = last_answer_.find(peer);
    if (found == last_answer_.end()) {
        make_room(now);
        last_answer_.emplace(peer, now);
        return now;
    }
    found->second = std::max(now, found->second + kAuthRetryInterval);
    return found->second;
}

void AuthPacing::make_room(Clock::time_point now) {
    if (last_answer_.size() < kMaxPacedPeers) return;
    std::erase_if(last_answer_,
                  [&](const auto& entry) { return entry.second + kAuthRetryInterval <= now; });
    if (last_answer_.size() < kMaxPacedPeers) return;
    const auto earliest = std::ranges::min_element(
        last_answer_, [](const auto& a, const auto& b) { return a.second < b.second; });
    last_answer_.erase(earliest);
}

}  // namespace tavori_core::ws_api
