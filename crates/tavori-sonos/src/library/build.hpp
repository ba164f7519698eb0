#pragma once
// Inside the library index: one build through one player, and the clock it reads.
#include <optional>
#include <string_view>

#include "tavori_sonos/library.hpp"

namespace tavori_sonos::library::detail {

// The clock the age rule reads (the steady clock unless a test set another).
Clock::time_point now();

// Reads favourites, saved playlists and their tracks through `ip` into a new
// index; nothing when the lists are empty and the player does not answer.
// Callers hold the build lock.
std::optional<SharedIndex> build(std::string_view ip);

}  // namespace tavori_sonos::library::detail
