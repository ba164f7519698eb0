#pragma once
// The push with the instant that echo windows are measured at given by the
// caller: push_snapshot passes the monotonic clock's now, tests an instant of
// their choosing.
#include <expected>
#include <string>

#include "tavori_core/ws_api/push.hpp"
#include "ws_api/inner.hpp"

namespace tavori_core::ws_api {

std::expected<void, std::string> push_snapshot_at(AppWsApi& api, PushSnapshot snapshot,
                                                  Clock::time_point now);

}  // namespace tavori_core::ws_api
