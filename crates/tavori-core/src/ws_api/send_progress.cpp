#include "ws_api/send_progress.hpp"

namespace tavori_core::ws_api {

bool SendProgress::stalled(std::uint64_t unsent, Clock::time_point now, Clock::duration limit) {
    // The unsent bytes grow by what we wrote and fall by what the peer took.
    const std::uint64_t offered = unsent_at_look_ + (written_ - written_at_look_);
    const bool took = unsent < offered;
    const bool was_idle = unsent_at_look_ == 0;
    written_at_look_ = written_;
    unsent_at_look_ = unsent;
    if (unsent == 0 || took || was_idle) {
        taking_since_ = now;
        return false;
    }
    return now - taking_since_ >= limit;
}

}  // namespace tavori_core::ws_api
