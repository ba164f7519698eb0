#include "tavori_sonos/library.hpp"

#include <atomic>
#include <limits>
#include <mutex>

#include "library/build.hpp"
#include "tavori_core/mutex_protected.hpp"
#include "tavori_sonos/xml.hpp"

namespace tavori_sonos::library {
namespace {

// Lock order: the build lock, then the index lock; never the other way. A build
// holds the build lock throughout, network included; the index lock is held
// only to read or replace the stored reference. (std::mutex has no poisoned
// state, so there is no recovery branch for a holder that failed.)
using Store = tavori_core::MutexProtected<std::optional<SharedIndex>>;

Store& store() {
    static auto* stored = new Store();
    return *stored;
}

std::mutex& build_lock() {
    static auto* lock = new std::mutex();
    return *lock;
}

constinit std::atomic<Now> g_now{nullptr};

bool is_fresh(const Index& index) {
    return std::chrono::duration_cast<std::chrono::seconds>(detail::now() - index.built) < kMaxAge;
}

void store_index(const SharedIndex& index) {
    store().with_locked([&](std::optional<SharedIndex>& stored) { stored = index; });
}

bool matches(const SearchEntry& entry, std::string_view needle) {
    return entry.title.find(needle) != std::string::npos ||
           entry.artist.find(needle) != std::string::npos;
}

}  // namespace

namespace detail {

Clock::time_point now() {
    const Now clock = g_now.load(std::memory_order_acquire);
    return clock ? clock() : Clock::now();
}

}  // namespace detail

void set_clock_for_tests(Now now) {
    g_now.store(now, std::memory_order_release);
}

std::optional<SharedIndex> cached_fresh() {
    return store().with_locked([](const auto& stored) -> std::optional<SharedIndex> {
        if (stored && is_fresh(**stored)) return stored;
        return std::nullopt;
    });
}

std::optional<SharedIndex> index(std::string_view ip, bool refresh) {
    if (!refresh) {
        if (auto fresh = cached_fresh()) return fresh;
    }
    std::lock_guard build(build_lock());
    // Another request may have built it while this one waited.
    if (!refresh) {
        if (auto fresh = cached_fresh()) return fresh;
    }
    auto built = detail::build(ip);
    if (built) store_index(*built);
    return built;
}

std::optional<std::vector<didl::Item>> favorites(std::string_view ip, bool refresh) {
    const auto found = index(ip, refresh);
    if (!found) return std::nullopt;
    return (*found)->favorites;
}

std::optional<std::vector<didl::Item>> playlists(std::string_view ip, bool refresh) {
    const auto found = index(ip, refresh);
    if (!found) return std::nullopt;
    return (*found)->playlists;
}

std::optional<std::vector<didl::Item>> playlist_tracks(std::string_view ip,
                                                       std::string_view playlist_id, bool refresh) {
    const auto found = index(ip, refresh);
    if (!found) return std::nullopt;
    const auto tracks = (*found)->tracks.find(playlist_id);
    if (tracks == (*found)->tracks.end()) return std::vector<didl::Item>{};
    return tracks->second;
}

std::optional<std::vector<didl::Item>> search(std::string_view ip, std::string_view query,
                                              std::int32_t limit, bool refresh) {
    const auto found = index(ip, refresh);
    if (!found) return std::nullopt;
    // Both sides lower-cased, as a case-insensitive containment test does; an
    // empty needle is found in every title.
    const std::string needle = xml::to_lower(query);
    const std::size_t most =
        limit > 0 ? static_cast<std::size_t>(limit) : std::numeric_limits<std::size_t>::max();
    std::vector<didl::Item> results;
    for (const SearchEntry& entry : (*found)->search_order) {
        if (results.size() >= most) break;
        if (matches(entry, needle)) results.push_back(*entry.item);
    }
    return results;
}

}  // namespace tavori_sonos::library
