#pragma once
// Failed "auth" attempts are paced, so a token cannot be guessed by trying
// fast: a failure is answered no sooner than kAuthRetryInterval after the
// previous failure from the same peer, and no two failures, from any peers,
// are answered closer than kRefusalInterval, so rotating source addresses
// gains nothing. An IPv6 peer is known by its /64 (kPacedIPv6PrefixBits): a
// host picks addresses in its network's prefix at will. Only the waiting
// connection waits; a right token is never delayed.
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <map>
#include <set>

namespace tavori_core::ws_api {

inline constexpr std::chrono::milliseconds kAuthRetryInterval{1000};
inline constexpr std::chrono::milliseconds kRefusalInterval{100};
inline constexpr unsigned kPacedIPv6PrefixBits = 64;
// Peers remembered at once; past it, those whose pause is over go first, then
// the one with the earliest answer.
inline constexpr std::size_t kMaxPacedPeers = 1024;

// Lives on the server's thread; only that thread touches it.
class AuthPacing {
  public:
    using Clock = std::chrono::steady_clock;

    explicit AuthPacing(std::size_t max_peers = kMaxPacedPeers,
                        std::chrono::milliseconds refusal_interval = kRefusalInterval)
        : max_peers_(max_peers), refusal_interval_(refusal_interval) {}

    // When a failed "auth" from `peer`, arriving at `now`, is answered: the
    // earliest moment an interval after the peer's previous failure and a
    // refusal interval away from every other failure's answer.
    Clock::time_point answer_failure_at(const boost::asio::ip::address& peer,
                                        Clock::time_point now);

    std::size_t remembered() const { return last_answer_.size(); }

  private:
    void make_room(Clock::time_point now);
    Clock::time_point free_turn(Clock::time_point earliest, Clock::time_point now);

    std::size_t max_peers_;
    std::chrono::milliseconds refusal_interval_;
    std::map<boost::asio::ip::address, Clock::time_point> last_answer_;
    std::set<Clock::time_point> answers_;  // every failure's answer not long past
};

// The key a peer is paced under: an IPv4 address (also one mapped into IPv6)
// as it is, an IPv6 address cut to its first kPacedIPv6PrefixBits.
boost::asio::ip::address paced_peer(const boost::asio::ip::address& peer);

}  // namespace tavori_core::ws_api
