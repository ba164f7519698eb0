#pragma once
// Which changes of a push one client receives: those its subscriptions cover,
// less the echo of its own fader writes for 900 ms.
#include <chrono>
#include <vector>

#include "ws_api/inner.hpp"
#include "ws_api/tree_changes.hpp"

namespace tavori_core::ws_api {

// How long a client's fader write holds back the echo of that fader's level.
inline constexpr std::chrono::milliseconds kEchoWindow{900};

// Whether the change may go to the client at `now`: level keys ("fader",
// "_volume", "_percent") of a fader the client wrote less than kEchoWindow ago
// are held back.
bool echo_filter(const ClientHandle& client, const Change& change, Clock::time_point now);

// Drops the client's fader writes whose echo window has closed at `now`: they
// hold nothing back any more, and a client may write any number of faders.
void drop_closed_echo_windows(ClientHandle& client, Clock::time_point now);

// The changes, in list order, that the client's subscriptions cover and that
// pass the echo filter.
std::vector<const Change*> push_filter(const std::vector<Change>& changes,
                                       const ClientHandle& client, Clock::time_point now);

}  // namespace tavori_core::ws_api
