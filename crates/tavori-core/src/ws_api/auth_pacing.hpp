#pragma once
// Failed "auth" attempts are paced per peer address, so a token cannot be
// guessed by trying fast: a failure is answered no sooner than
// kAuthRetryInterval after the previous failure from the same address. Only
// that connection waits; a right token is never delayed.
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <map>

namespace tavori_core::ws_api {

inline constexpr std::chrono::milliseconds kAuthRetryInterval{1000};
// Addresses remembered at once; past it, those whose pause is over go first,
// then the one with the earliest answer.
inline constexpr std::size_t kMaxPacedPeers = 1024;

// Lives on the server's thread; only that thread touches it.
class AuthPacing {
  public:
    using Clock = std::chrono::steady_clock;

    // When a failed "auth" from `peer`, arriving at `now`, is answered; the
    // next failure from that address is answered an interval after it.
    Clock::time_point answer_failure_at(const boost::asio::ip::address& peer,
                                        Clock::time_point now);

    std::size_t remembered() const { return last_answer_.size(); }

  private:
    void make_room(Clock::time_point now);

    std::map<boost::asio::ip::address, Clock::time_point> last_answer_;
};

}  // namespace tavori_core::ws_api
