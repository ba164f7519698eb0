/*
 * `answer_failure_at` joins two limits. One is the peer's own, kept in `last_answer_` under the
 * `paced_peer` key. The other is the spacing between all answers, kept in the ordered set
 * `answers_`, which `free_turn` prunes and searches. `make_room` bounds `last_answer_` before a
 * new peer is added.
 */
#include "ws_api/auth_pacing.hpp"

#include <algorithm>

namespace tavori_core::ws_api {

namespace ip = boost::asio::ip;

ip::address paced_peer(const ip::address& peer) {
    if (!peer.is_v6()) return peer;
    const auto v6 = peer.to_v6();
    if (v6.is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, v6);
    auto bytes = v6.to_bytes();
    // With 64 prefix bits, bytes 8 to 15 are zeroed, so 2001:db8::1 and 2001:db8::2 share one key.
    std::fill(bytes.begin() + kPacedIPv6PrefixBits / 8, bytes.end(), 0);
    return ip::address_v6(bytes);
}

AuthPacing::Clock::time_point AuthPacing::answer_failure_at(const ip::address& peer,
                                                            Clock::time_point now) {
    const auto key = paced_peer(peer);
    auto found = last_answer_.find(key);
    // A peer whose last answer was at t is answered no sooner than t + 1000 ms; a new peer starts
    // at now.
    const auto earliest =
        found == last_answer_.end() ? now : std::max(now, found->second + kAuthRetryInterval);
    const auto answer = free_turn(earliest, now);
    answers_.insert(answer);
    // A known peer is updated in place and needs no room.
    if (found != last_answer_.end()) {
        found->second = answer;
    } else {
        make_room(now);
        last_answer_.emplace(key, answer);
    }
    return answer;
}

// The first moment from `earliest` on that keeps the refusal interval from
// every answer already given.
AuthPacing::Clock::time_point AuthPacing::free_turn(Clock::time_point earliest,
                                                    Clock::time_point now) {
    // Answers a full interval before now cannot clash with a candidate at or after now.
    answers_.erase(answers_.begin(), answers_.lower_bound(now - refusal_interval_));
    auto candidate = earliest;
    // The set is ordered and the candidate only moves forward. For example, with an interval of
    // 100 ms, answers {t, t+100} and a candidate of t+50, the candidate moves to t+100 and then to
    // t+200.
    for (auto it = answers_.upper_bound(candidate - refusal_interval_);
         it != answers_.end() && *it < candidate + refusal_interval_; ++it)
        candidate = *it + refusal_interval_;
    return candidate;
}

void AuthPacing::make_room(Clock::time_point now) {
    if (last_answer_.size() < max_peers_) return;
    std::erase_if(last_answer_,
                  [&](const auto& entry) { return entry.second + kAuthRetryInterval <= now; });
    if (last_answer_.size() < max_peers_) return;
    // The scan is linear over the remembered peers.
    const auto earliest = std::ranges::min_element(
        last_answer_, [](const auto& a, const auto& b) { return a.second < b.second; });
    last_answer_.erase(earliest);
}

}  // namespace tavori_core::ws_api
