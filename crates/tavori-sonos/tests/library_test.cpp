// The household library index against fake players on their own loopback
// addresses. Time reaches the age rule through a manual clock.
//
// Fixtures (one DIDL-Lite item or container per line, as a player lists them
// inside a Browse result; the fake player wraps and escapes them):
// - library_favourites.xml: FV:2 with four favourites carrying their r:resMD:
//   two stations whose titles hold "jazz" in different cases, one that does not,
//   and an album whose creator (never searched for favourites) holds "Jazz".
// - library_playlists.xml: SQ: with three saved playlists, SQ:4 titled with
//   "JAZZ", SQ:5 empty.
// - library_playlist_sq3.xml, library_playlist_sq4.xml: their tracks; "jazz"
//   matches by title, by artist, and (never searched) by album.
#include "tavori_sonos/library.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <latch>
#include <thread>

#include "tavori_sonos/device.hpp"
#include "tavori_testing/fake_player.hpp"
#include "tavori_testing/log_capture.hpp"

namespace tavori_sonos::library {

// Failure messages name the index by its player and sizes, not by its bytes.
void PrintTo(const Index& index, std::ostream* out) {
    *out << "index via " << index.ip << " (" << index.favorites.size() << " favourites, "
         << index.playlists.size() << " playlists)";
}

namespace {

using namespace std::chrono_literals;
using tavori_testing::FakePlayer;
using tavori_testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::string_view kTarget = "tavori_sonos::library";

// Builds the info line logged after a successful build. The counts are favourites, playlists and
// tracks summed over every playlist, so the stock fixtures give 4, 3 and 6: four tracks in SQ:3,
// two in SQ:4 and none in SQ:5.
std::string built_line(const std::string& ip, int favourites, int playlists, int tracks) {
    return "sonos: My Sonos index built via " + ip + " \u2014 " + std::to_string(favourites) +
           " favourite(s), " + std::to_string(playlists) + " playlist(s), " +
           std::to_string(tracks) + " track(s)";
}

// Manual clock in milliseconds, shared by every test in the process. It is atomic because the
// concurrency test reads it from several threads at once. Tests only ever move it forward, so an
// index stored by an earlier test keeps ageing.
std::atomic<std::int64_t> g_clock_ms{1'000'000'000};

// Installed as the library's clock in SetUp. Each call converts the counter to a
// Clock::time_point, so built->built can be compared exactly with test_now().
Clock::time_point test_now() {
    return Clock::time_point(std::chrono::milliseconds(g_clock_ms.load()));
}

// Moves time forward for every reader at once, so the next freshness check sees the new time.
void advance(std::chrono::milliseconds by) {
    g_clock_ms += by.count();
}

// Reads a fixture and drops blank lines, so each line left is one DIDL fragment, the form
// set_container takes. A missing file fails the test through EXPECT_TRUE but still returns an
// empty list, so the test goes on.
std::vector<std::string> fragments(const std::string& name) {
    std::ifstream in(std::string(TAVORI_SONOS_FIXTURES) + "/" + name);
    EXPECT_TRUE(in) << name;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Expected items for a fixture. It wraps the fragments in the DIDL header and footer and runs the
// same didl::parse the index uses, so tests compare parsed items rather than raw text.
std::vector<didl::Item> parsed(const std::string& name) {
    std::string document(didl::kDidlHeader);
    for (const auto& fragment : fragments(name)) document += fragment;
    return didl::parse(document += didl::kDidlFooter);
}

// Gives a player the whole fixture library: the favourites, the playlist list, and tracks for
// three playlists. SQ:5 is listed but holds nothing.
void stock(FakePlayer& player) {
    player.set_container("FV:2", fragments("library_favourites.xml"));
    player.set_container("SQ:", fragments("library_playlists.xml"));
    player.set_container("SQ:3", fragments("library_playlist_sq3.xml"));
    player.set_container("SQ:4", fragments("library_playlist_sq4.xml"));
    player.set_container("SQ:5", {});
}

// ObjectIDs of the Browse requests in the order the player received them, which pins down the
// order in which a build walks the library.
std::vector<std::string> browsed_ids(const FakePlayer& player) {
    std::vector<std::string> ids;
    for (const auto& request : player.requests())
        if (request.action == "Browse") ids.push_back(request.arg("ObjectID"));
    return ids;
}

std::vector<std::string> ids_of(const std::vector<didl::Item>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item.id);
    return ids;
}

// Builds one music-track item. For example, track(7, 2, "Track 2", "X") gives id S:7/2, parentID
// SQ:7, a URI ending in 2.flac, and X as dc:creator, which the search matches as the artist.
std::string track(int playlist, int n, const std::string& title, const std::string& artist) {
    return "<item id=\"S:" + std::to_string(playlist) + "/" + std::to_string(n) +
           "\" parentID=\"SQ:" + std::to_string(playlist) +
           "\" restricted=\"true\"><res protocolInfo=\"x-file-cifs:*:audio/flac:*\" "
           "duration=\"0:03:00\">x-file-cifs://nas/music/" +
           std::to_string(n) + ".flac</res><dc:title>" + title +
           "</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class><dc:creator>" +
           artist + "</dc:creator></item>";
}

// Playlist container whose id attribute is passed whole, so an empty string gives a container with
// no id at all.
std::string playlist(const std::string& id_attribute, const std::string& title) {
    return "<container " + id_attribute + " parentID=\"SQ:\" restricted=\"true\"><dc:title>" +
           title +
           "</dc:title><upnp:class>object.container.playlistContainer</upnp:class></container>";
}

class Library : public ::testing::Test {
  protected:
    // Every test gets the manual clock and then starts 24 hours later than any earlier test.
    void SetUp() override {
        set_clock_for_tests(&test_now);
        // Whatever an earlier test stored is stale from here on.
        advance(24h);
    }
    // Clears the clock hook so that later suites do not read the manual clock.
    void TearDown() override { set_clock_for_tests(nullptr); }

    // Forces a build through the given player, because the second argument is true. A missing
    // result fails the test but null is still returned, so callers can ASSERT on it.
    SharedIndex built_through(FakePlayer& player) {
        auto built = index(player.ip(), true);
        EXPECT_TRUE(built);
        return built.value_or(nullptr);
    }
};

// A build browses FV:2, then SQ:, then the tracks of each playlist in listed order. It keys the
// tracks by playlist id, logs 4/3/6 and becomes the cached fresh index.
TEST_F(Library, BuildReadsFavouritesPlaylistsAndEachPlaylistsTracks) {
    FakePlayer player;
    stock(player);
    LogCapture log;
    const SharedIndex built = built_through(player);
    ASSERT_TRUE(built);

    EXPECT_EQ(built->ip, player.ip());
    EXPECT_EQ(built->built, test_now());
    EXPECT_EQ(built->favorites, parsed("library_favourites.xml"));
    EXPECT_EQ(built->playlists, parsed("library_playlists.xml"));
    EXPECT_THAT(built->tracks,
                ElementsAre(std::pair{std::string("SQ:3"), parsed("library_playlist_sq3.xml")},
                            std::pair{std::string("SQ:4"), parsed("library_playlist_sq4.xml")},
                            std::pair{std::string("SQ:5"), std::vector<didl::Item>{}}));
    EXPECT_THAT(browsed_ids(player), ElementsAre("FV:2", "SQ:", "SQ:3", "SQ:4", "SQ:5"));
    EXPECT_TRUE(log.has(spdlog::level::info, kTarget, built_line(player.ip(), 4, 3, 6)));
    EXPECT_EQ(cached_fresh(), built);
}

// clear_log empties the request record after the build, so IsEmpty proves that no list call with
// refresh false reached the player.
TEST_F(Library, ListsAreAnsweredFromTheFreshIndexWithoutAskingThePlayer) {
    FakePlayer player;
    stock(player);
    built_through(player);
    player.clear_log();

    EXPECT_EQ(favorites(player.ip(), false), parsed("library_favourites.xml"));
    EXPECT_EQ(playlists(player.ip(), false), parsed("library_playlists.xml"));
    EXPECT_EQ(playlist_tracks(player.ip(), "SQ:3", false), parsed("library_playlist_sq3.xml"));
    EXPECT_EQ(playlist_tracks(player.ip(), "SQ:5", false), std::vector<didl::Item>{});
    EXPECT_THAT(player.requests(), IsEmpty());
}

// Ids that are not in the index, even "sq:3" in other case and the empty id, give an engaged
// optional holding an empty list, so the lookup is an exact match.
TEST_F(Library, UnknownPlaylistIdGivesAnEmptyListNotNone) {
    FakePlayer player;
    stock(player);
    built_through(player);
    for (const std::string_view id : {"SQ:99", "", "FV:2/14", "sq:3"}) {
        const auto tracks = playlist_tracks(player.ip(), id, false);
        ASSERT_TRUE(tracks) << id;
        EXPECT_THAT(*tracks, IsEmpty()) << id;
    }
}

// Eight threads are released together by the latch and each asks without refresh. One build means
// five Browse requests in all, for FV:2, SQ:, SQ:3, SQ:4 and SQ:5, and every thread gets the same
// shared pointer.
TEST_F(Library, ConcurrentRequestsCauseOneBuild) {
    FakePlayer player;
    stock(player);
    // Slow answers keep the build running while the other requests arrive.
    player.set_slow_delay(40ms);
    player.set_mode(FakePlayer::Mode::Slow);
    constexpr int kRequests = 8;
    std::vector<SharedIndex> answers(kRequests);
    std::latch start(kRequests);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRequests; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            answers[i] = index(player.ip(), false).value_or(nullptr);
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(player.count("Browse"), 5u);
    ASSERT_TRUE(answers[0]);
    for (const auto& answer : answers) EXPECT_EQ(answer, answers[0]);
}

// A fresh index is not tied to its player. Asking through second returns the index built through
// first, search counts the same six jazz matches, second gets no request, and the index still
// names first.
TEST_F(Library, FreshIndexIsAnsweredForAnyPlayer) {
    FakePlayer first;
    FakePlayer second;
    stock(first);
    stock(second);
    const SharedIndex built = built_through(first);

    EXPECT_EQ(index(second.ip(), false), built);
    EXPECT_EQ(search(second.ip(), "jazz", 50, false)->size(), 6u);
    EXPECT_THAT(second.requests(), IsEmpty());
    EXPECT_EQ(built->ip, first.ip());
}

// At 419,999 ms after the build the index is still fresh and is reused. One more millisecond makes
// it exactly 420 s old and stale, so a plain request rebuilds it: five more Browse requests make
// ten, and the new index replaces the cached one.
TEST_F(Library, IndexIsFreshForFewerThan420WholeSeconds) {
    FakePlayer player;
    stock(player);
    const SharedIndex built = built_through(player);

    advance(419'999ms);
    EXPECT_EQ(cached_fresh(), built);
    EXPECT_EQ(index(player.ip(), false), built);
    EXPECT_EQ(player.count("Browse"), 5u);

    advance(1ms);
    EXPECT_EQ(cached_fresh(), std::nullopt);
    const auto rebuilt = index(player.ip(), false);
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(*rebuilt, built);
    EXPECT_EQ(player.count("Browse"), 10u);
    EXPECT_EQ(cached_fresh(), rebuilt);
}

// Refresh rebuilds even a fresh index, and always through the player it names. A search with
// refresh also rebuilds, and afterwards the cache names second.
TEST_F(Library, RefreshAlwaysRebuildsThroughTheNamedPlayer) {
    FakePlayer first;
    FakePlayer second;
    stock(first);
    stock(second);
    const SharedIndex built = built_through(first);

    const auto again = index(first.ip(), true);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, built);
    EXPECT_EQ(first.count("Browse"), 10u);

    const auto via_second = search(second.ip(), "jazz", 50, true);
    ASSERT_TRUE(via_second);
    EXPECT_EQ(second.count("Browse"), 5u);
    EXPECT_EQ((*cached_fresh())->ip, second.ip());
}

// A player that stops answering. The UID cache still holds the UID of one that
// was polled before, which must not count as an answer.
struct DeadPlayer {
    const char* name;
    void (*kill)(FakePlayer&);
};

// Three ways a player can fail. In the polled cases rincon_uid runs first, so the UID is cached
// before the player stops answering. ASSERT_TRUE inside a lambda returns only from the lambda.
const DeadPlayer kDeadPlayers[] = {
    {"refuses every connection",
     [](FakePlayer& player) { player.set_mode(FakePlayer::Mode::Refuse); }},
    {"was polled, then refuses every connection",
     [](FakePlayer& player) {
         ASSERT_TRUE(device::rincon_uid(player.ip()));
         player.set_mode(FakePlayer::Mode::Refuse);
     }},
    {"was polled, then serves no description and no library",
     [](FakePlayer& player) {
         ASSERT_TRUE(device::rincon_uid(player.ip()));
         player.set_description_status(404);
     }},
};

// For each dead player, an index is first built through a good one. A forced build through the
// dead player then returns nullopt and logs one warning, yet the old index stays cached and still
// answers plain requests.
TEST_F(Library, FailedBuildKeepsTheOldIndexAndAnswersNone) {
    for (const DeadPlayer& dead : kDeadPlayers) {
        SCOPED_TRACE(dead.name);
        FakePlayer good;
        FakePlayer gone;
        stock(good);
        const SharedIndex built = built_through(good);
        dead.kill(gone);
        LogCapture log;

        EXPECT_EQ(index(gone.ip(), true), std::nullopt);
        EXPECT_TRUE(log.has(
            spdlog::level::warn, kTarget,
            "sonos: cannot build the My Sonos index \u2014 " + gone.ip() + " did not answer"));
        // The warning is the only line the library target logs for the failed build.
        EXPECT_THAT(log.of(kTarget), ::testing::SizeIs(1));
        EXPECT_EQ(cached_fresh(), built);
        EXPECT_EQ(index(gone.ip(), false), built);
    }
}

// With nothing cached, a failed build makes every list and search call return nullopt, not an
// empty list.
TEST_F(Library, WithoutAFreshIndexAFailedBuildGivesNoneEverywhere) {
    FakePlayer gone;
    gone.set_mode(FakePlayer::Mode::Refuse);
    EXPECT_EQ(index(gone.ip(), false), std::nullopt);
    EXPECT_EQ(cached_fresh(), std::nullopt);
    EXPECT_EQ(favorites(gone.ip(), false), std::nullopt);
    EXPECT_EQ(playlists(gone.ip(), false), std::nullopt);
    EXPECT_EQ(playlist_tracks(gone.ip(), "SQ:3", false), std::nullopt);
    EXPECT_EQ(search(gone.ip(), "jazz", 50, false), std::nullopt);
}

TEST_F(Library, AnsweringPlayerWithAnEmptyLibraryGivesAnEmptyIndex) {
    FakePlayer empty;  // answers its description; every Browse is refused
    // Polling first caches the UID. Clearing the log afterwards means description_fetches counts
    // only what the build itself asked for.
    ASSERT_TRUE(device::rincon_uid(empty.ip()));
    empty.clear_log();
    LogCapture log;

    // A player whose description answers counts as answering even when every Browse fails, so the
    // build succeeds with empty lists and logs 0/0/0.
    const SharedIndex built = built_through(empty);
    ASSERT_TRUE(built);
    EXPECT_THAT(built->favorites, IsEmpty());
    EXPECT_THAT(built->playlists, IsEmpty());
    EXPECT_THAT(built->tracks, IsEmpty());
    // Asked afresh although its UID is cached.
    EXPECT_EQ(empty.description_fetches(), 1u);
    EXPECT_TRUE(log.has(spdlog::level::info, kTarget, built_line(empty.ip(), 0, 0, 0)));
    EXPECT_EQ(cached_fresh(), built);
}

// The playlist list holds SQ:3, a container with no id, then SQ:3 again. The container with no id
// is never browsed, and SQ:3 is browsed twice. The tracks hold one entry per distinct key: the
// empty id maps to an empty list and SQ:3 to the tracks browsed for it. The empty key is listed
// first.
TEST_F(Library, PlaylistWithoutIdIsNotBrowsedAndALaterSameIdReplacesTheTracks) {
    FakePlayer player;
    player.set_container("SQ:", {playlist("id=\"SQ:3\"", "Sunday Morning"), playlist("", "No id"),
                                 playlist("id=\"SQ:3\"", "Again")});
    player.set_container("SQ:3", fragments("library_playlist_sq3.xml"));
    const SharedIndex built = built_through(player);
    ASSERT_TRUE(built);

    EXPECT_THAT(browsed_ids(player), ElementsAre("FV:2", "SQ:", "SQ:3", "SQ:3"));
    EXPECT_THAT(built->tracks,
                ElementsAre(std::pair{std::string(""), std::vector<didl::Item>{}},
                            std::pair{std::string("SQ:3"), parsed("library_playlist_sq3.xml")}));
}

// One query and the ids it must find, in walk order.
struct SearchCase {
    const char* query;
    std::vector<std::string> ids;
};

// A limit of 0 returns every match, so each case shows the full walk: favourites first, then each
// playlist followed by its matching tracks. The empty query matches everything, even the empty
// SQ:5.
TEST_F(Library, SearchWalksFavouritesThenEachPlaylistWithItsTracks) {
    FakePlayer player;
    stock(player);
    built_through(player);
    const std::vector<SearchCase> cases = {
        // Titles in any case; a track also by its artist; favourites' creators
        // and albums are not searched.
        {"jazz", {"FV:2/14", "FV:2/16", "S:3/2", "S:3/3", "SQ:4", "S:4/2"}},
        {"JaZz", {"FV:2/14", "FV:2/16", "S:3/2", "S:3/3", "SQ:4", "S:4/2"}},
        {"ÉCLAIR", {"FV:2/13"}},
        {"café", {"S:3/2"}},
        {"miles", {"S:3/1"}},
        {"moanin", {"FV:2/15"}},
        {"blue", {"FV:2/14", "S:3/3", "S:4/1"}},
        {"night", {"SQ:4", "S:4/2"}},
        {"not in the library", {}},
        {"",
         {"FV:2/13", "FV:2/14", "FV:2/15", "FV:2/16", "SQ:3", "S:3/1", "S:3/2", "S:3/3", "S:3/4",
          "SQ:4", "S:4/1", "S:4/2", "SQ:5"}},
    };
    for (const SearchCase& c : cases) {
        const auto found = search(player.ip(), c.query, 0, false);
        ASSERT_TRUE(found) << c.query;
        EXPECT_THAT(ids_of(*found), ElementsAreArray(c.ids)) << c.query;
    }
    // The first jazz hit equals the whole second favourite item, not just its id. The Browse count
    // still being five shows that searches read only the index.
    EXPECT_EQ(search(player.ip(), "jazz", 50, false)->front(), parsed("library_favourites.xml")[1]);
    EXPECT_EQ(player.count("Browse"), 5u);
}

TEST_F(Library, SearchStopsAtTheLimitInWalkOrder) {
    // 30 favourites, then a playlist and its 49 tracks: 80 matches for "song".
    FakePlayer player;
    std::vector<std::string> favourites;
    std::vector<std::string> tracks;
    std::vector<std::string> walk;
    for (int n = 1; n <= 30; ++n) {
        favourites.push_back(track(2, n, "Song " + std::to_string(n), "Someone"));
        walk.push_back("S:2/" + std::to_string(n));
    }
    walk.push_back("SQ:7");
    for (int n = 1; n <= 49; ++n) {
        tracks.push_back(track(7, n, "Track " + std::to_string(n), "The Songwriters"));
        walk.push_back("S:7/" + std::to_string(n));
    }
    player.set_container("FV:2", favourites);
    player.set_container("SQ:", {playlist("id=\"SQ:7\"", "Songs")});
    player.set_container("SQ:7", tracks);
    built_through(player);

    // Each pair is a limit and the expected count, and the result is always the first count
    // entries of the walk. A limit of 31 ends at SQ:7 itself, 81 exceeds the 80 matches, and 0 or
    // a negative limit returns them all.
    const std::vector<std::pair<std::int32_t, std::size_t>> limits = {
        {50, 50}, {1, 1}, {31, 31}, {80, 80}, {81, 80}, {0, 80}, {-1, 80}};
    for (const auto& [limit, size] : limits) {
        const auto found = search(player.ip(), "song", limit, false);
        ASSERT_TRUE(found) << limit;
        EXPECT_THAT(ids_of(*found),
                    ElementsAreArray(walk.begin(), walk.begin() + static_cast<long>(size)))
            << limit;
    }
}

}  // namespace
}  // namespace tavori_sonos::library
