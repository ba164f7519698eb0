// Search over a household of 2,000 favourites and 200 saved playlists of 100
// tracks each, built once through a fake player on loopback: a common query
// (stops at the page's 50 results), the same query unlimited, and a rare query
// (walks every title and artist and finds one track).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run_benchmarks.hpp"
#include "tavori_sonos/library.hpp"
#include "tavori_testing/fake_player.hpp"

namespace {

// Builds one DIDL element, either an item or a container, in the same form as a player's track.
// The id also sets the file path and the album art.
std::string entry(std::string_view kind, const std::string& id, const std::string& parent,
                  const std::string& title, const std::string& artist) {
    return "<" + std::string(kind) + " id=\"" + id + "\" parentID=\"" + parent +
           "\" restricted=\"true\"><res protocolInfo=\"x-file-cifs:*:audio/flac:*\" "
           "duration=\"0:04:05\">x-file-cifs://nas/music/" +
           id + ".flac</res><upnp:albumArtURI>/getaa?u=x-file-cifs%3a%2f%2fnas%2fmusic%2f" + id +
           ".flac&amp;v=12</upnp:albumArtURI><dc:title>" + title +
           "</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class><dc:creator>" +
           artist + "</dc:creator><upnp:album>Album of " + title + "</upnp:album></" +
           std::string(kind) + ">";
}

// Titles and artists like a real library's: mixed case, some non-ASCII.
std::string title(int n) {
    // Ten words in mixed case, two of them non-ASCII, so the search has to compare text beyond
    // plain ASCII.
    static const char* const words[] = {"Love",   "Night", "Blue", "Été",     "Summer",
                                        "Dreams", "River", "Cœur", "Dancing", "Home"};
    // The first word comes from n % 10 and the second from (n / 10) % 10. For n = 1927 that is
    // words[7] and words[2], giving "Cœur Blue No. 1927".
    return std::string(words[n % 10]) + " " + words[(n / 10) % 10] + " No. " + std::to_string(n);
}

std::string artist(int n) {
    // Only 300 artists exist, so each one repeats across many entries.
    return "Artist Ensemble " + std::to_string(n % 300);
}

// The household is built once and never freed. It holds 2,000 favourites under "FV:2" and 200
// playlists under "SQ:", each playlist holding 100 tracks.
tavori_testing::FakePlayer& household() {
    static auto* player = [] {
        auto* p = new tavori_testing::FakePlayer();
        std::vector<std::string> favourites;
        for (int n = 0; n < 2000; ++n)
            favourites.push_back(entry("item", "FV:2/" + std::to_string(n), "FV:2",
                                       "Favourite " + title(n), artist(n)));
        p->set_container("FV:2", favourites);
        std::vector<std::string> playlists;
        for (int list = 0; list < 200; ++list) {
            const std::string id = "SQ:" + std::to_string(list);
            playlists.push_back(
                entry("container", id, "SQ:", "Playlist " + title(list * 7), "Someone"));
            std::vector<std::string> tracks;
            for (int n = 0; n < 100; ++n) {
                // k is unique over all 20,000 tracks, from 0 to 19999. Only k = 12345 (playlist
                // 123, track 45) has the title with "Zyzzyva".
                const int k = list * 100 + n;
                tracks.push_back(entry("item",
                                       "S:" + std::to_string(list) + "/" + std::to_string(n), id,
                                       k == 12345 ? "Zyzzyva Waltz" : title(k), artist(k)));
            }
            p->set_container(id, tracks);
        }
        p->set_container("SQ:", playlists);
        // Built once; it stays fresh far longer than the run lasts.
        if (!tavori_sonos::library::index(p->ip(), true)) std::abort();
        return p;
    }();
    return *player;
}

// found holds the size from the last pass and is reported as the "results" counter. A limit of 0
// is the unlimited case.
void search(benchmark::State& state, const char* query, std::int32_t limit) {
    const std::string ip = household().ip();
    std::size_t found = 0;
    for (auto _ : state) {
        auto results = tavori_sonos::library::search(ip, query, limit, false);
        found = results->size();
        benchmark::DoNotOptimize(results);
    }
    state.counters["results"] = static_cast<double>(found);
}

// "Love" is words[0] and fills either word slot, so many titles match and the 50-result page fills
// early.
BENCHMARK_CAPTURE(search, common_limit_50, "love", 50)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(search, common_unlimited, "love", 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(search, rare_limit_50, "zyzzyva", 50)->Unit(benchmark::kMicrosecond);
// The query is in capitals, while title(1927) gives "Cœur Blue No. 1927" in mixed case. A match
// therefore depends on case folding that covers Œ.
BENCHMARK_CAPTURE(search, rare_non_ascii_limit_50, "CŒUR BLUE NO. 1927", 50)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_targets::run_benchmarks(argc, argv);
}
