/*
 * Chooses which changes of a push go to one client. push_filter keeps, in list order, each change
 * whose path one of the client's subscriptions covers and that echo_filter lets through.
 * echo_filter holds back level keys of any fader listed in the client's set_times less than
 * kEchoWindow ago, and drop_closed_echo_windows prunes the entries whose window has closed.
 */
#include "ws_api/push_filter.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "ws_api/fader_path.hpp"

namespace tavori_core::ws_api {
namespace {

constexpr std::array<std::string_view, 3> kLevelKeys = {"fader", "_volume", "_percent"};

bool covers(const std::string& subscription, const std::string& path) {
    // A subscription covers its own path and anything below it at a slash boundary: "/a/b" covers
    // "/a/b" and "/a/b/c" but not "/a/bc".
    return path.starts_with(subscription) &&
           (path.size() == subscription.size() || path[subscription.size()] == '/');
}

bool subscribed(const ClientHandle& client, const std::string& path) {
    return std::ranges::any_of(client.subscriptions,
                               [&](const std::string& s) { return covers(s, path); });
}

}  // namespace

bool echo_filter(const ClientHandle& client, const Change& change, Clock::time_point now) {
    const auto key_path = parse_fader_path(change.path);
    // Paths that do not parse as a fader key are never held back.
    if (!key_path) return true;
    if (std::ranges::find(kLevelKeys, key_path->key) == kLevelKeys.end()) return true;
    const auto written = client.set_times.find(key_path->fader);
    if (written == client.set_times.end()) return true;
    // A write at t=0 holds the echo back through t=899 ms and lets it pass from t=900 ms on.
    return now - written->second >= kEchoWindow;
}

void drop_closed_echo_windows(ClientHandle& client, Clock::time_point now) {
    std::erase_if(client.set_times,
                  [now](const auto& entry) { return now - entry.second >= kEchoWindow; });
}

std::vector<const Change*> push_filter(const std::vector<Change>& changes,
                                       const ClientHandle& client, Clock::time_point now) {
    std::vector<const Change*> selected;
    for (const Change& change : changes)
        if (subscribed(client, change.path) && echo_filter(client, change, now))
            selected.push_back(&change);
    return selected;
}

}  // namespace tavori_core::ws_api
