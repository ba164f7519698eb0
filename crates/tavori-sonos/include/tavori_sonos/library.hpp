#pragma once
// The household's "My Sonos" favourites and saved playlists, with the tracks of
// every playlist, read through one player and kept in memory for 420 s. They
// belong to the household, not to a player, so one index serves the whole
// process, whichever player it was built through. Builds run one at a time;
// requests that find a fresh index never wait for a build.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavori_sonos/didl.hpp"

namespace tavori_sonos::library {

using Clock = std::chrono::steady_clock;

// An index is answered without asking a player while fewer whole seconds than
// this have passed since it was built.
inline constexpr std::chrono::seconds kMaxAge{420};

// One item as a search walks it, with its searched texts lower-cased once.
struct SearchEntry {
    const didl::Item* item;
    std::string title;
    std::string artist;  // empty where the artist is not searched
};

// What one build read. Never changed afterwards: readers share it by reference.
struct Index {
    std::string ip;  // the player it was built through
    Clock::time_point built;
    std::vector<didl::Item> favorites;  // the children of "FV:2", in the player's order
    std::vector<didl::Item> playlists;  // the children of "SQ:", in the player's order
    std::map<std::string, std::vector<didl::Item>, std::less<>> tracks;  // by playlist id
    // Favourites, then each playlist followed by its tracks: the order of a search.
    std::vector<SearchEntry> search_order;

    Index() = default;
    // `search_order` points into this object's own lists, so it is never copied.
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;
};

using SharedIndex = std::shared_ptr<const Index>;

// The stored index when it is fresh (any player's), else a new build through
// `ip`; `refresh` always builds. Nothing when no index can be had: no fresh one
// and a player that gives no favourites, no playlists and no description.
std::optional<SharedIndex> index(std::string_view ip, bool refresh);

// The stored index while it is fresh; never asks a player.
std::optional<SharedIndex> cached_fresh();

// Copies of the index's lists; nothing when `index` gives nothing.
std::optional<std::vector<didl::Item>> favorites(std::string_view ip, bool refresh);
std::optional<std::vector<didl::Item>> playlists(std::string_view ip, bool refresh);
// The tracks of one saved playlist; an empty list for an id the index lacks.
std::optional<std::vector<didl::Item>> playlist_tracks(std::string_view ip,
                                                       std::string_view playlist_id, bool refresh);

// Favourites by title, then each playlist by title followed by its tracks by
// title or artist, case-insensitively (an empty query matches all); at most
// `limit` items when it is above 0.
std::optional<std::vector<didl::Item>> search(std::string_view ip, std::string_view query,
                                              std::int32_t limit, bool refresh);

// Tests only: the monotonic clock the age rule and the build time read;
// nullptr restores the steady clock.
using Now = Clock::time_point (*)();
void set_clock_for_tests(Now now);

}  // namespace tavori_sonos::library
