// The registry against fake players on their own loopback addresses: the
// configured list and its polling threads, refreshes after commands, known
// zones and group joins, and library requests.
#include "tavori_players/players.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tavori_testing/fake_player.hpp"
#include "tavori_testing/log_capture.hpp"

namespace tavori_players {
namespace {

using namespace std::chrono_literals;
using tavori_core::json::Json;
using tavori_testing::FakePlayer;
using tavori_testing::LogCapture;

using Clock = std::chrono::steady_clock;

// Records every status handed to the callback and when it came. Polling
// threads may still deliver after a test ends, so the record lives as long as
// the callback.
class Recorder {
  public:
    Sink sink() {
        return std::make_shared<const std::function<void(Event)>>([state = state_](Event e) {
            std::lock_guard lock(state->mutex);
            state->events.push_back({Clock::now(), std::move(e.status)});
            state->changed.notify_all();
        });
    }
    // Waits until `id` has had `n` events in all; false when that takes over `limit`.
    bool wait_for(const std::string& id, std::size_t n, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, limit, [&] { return state_->count(id) >= n; });
    }
    // Waits for the next event of `id`.
    bool wait_for_next(const std::string& id) { return wait_for(id, count(id) + 1); }
    std::size_t count(const std::string& id) {
        std::lock_guard lock(state_->mutex);
        return state_->count(id);
    }
    std::vector<StatusEvent> events() {
        std::lock_guard lock(state_->mutex);
        std::vector<StatusEvent> out;
        for (const auto& a : state_->events) out.push_back(a.status);
        return out;
    }
    // The events of `id` that came from `from` on, up to `to`.
    std::vector<StatusEvent> of(const std::string& id, Clock::time_point from,
                                Clock::time_point to = Clock::time_point::max()) {
        std::lock_guard lock(state_->mutex);
        std::vector<StatusEvent> out;
        for (const auto& a : state_->events)
            if (a.status.id == id && a.at >= from && a.at <= to) out.push_back(a.status);
        return out;
    }

  private:
    struct Arrival {
        Clock::time_point at;
        StatusEvent status;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Arrival> events;
        std::size_t count(const std::string& id) const {
            std::size_t n = 0;
            for (const auto& a : events) n += a.status.id == id;
            return n;
        }
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A card id or name of its own for each use: what an earlier test leaves
// behind (poll threads ending, refreshes under way, their log lines) never
// meets a later test's cards, also in shuffled and repeated runs.
std::string fresh(std::string_view base) {
    static std::atomic<int> uses{0};
    return std::string(base) + "-" + std::to_string(++uses);
}

// Waits until the capture holds this line; false after `limit`.
bool wait_for_line(const LogCapture& log, const std::string& message,
                   std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (log.has(spdlog::level::info, "tavori_players", message)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::size_t lines_starting(const LogCapture& log, std::string_view prefix) {
    std::size_t n = 0;
    for (const auto& line : log.of("tavori_players")) n += line.message.starts_with(prefix);
    return n;
}

std::string polling_line(const std::string& name) {
    return "sonos: polling '" + name + "' @ ";
}

std::string exit_line(const std::string& name) {
    return "sonos: poll thread for '" + name + "' exiting";
}

// Waits until `n` lines start with `prefix`; false after `limit`.
bool wait_for_lines(const LogCapture& log, std::string_view prefix, std::size_t n,
                    std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (lines_starting(log, prefix) < n) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(PlayerCfgJson, ReadsObjectsAndTriplesWithTheReadersTexts) {
    struct Case {
        const char* json;
        std::string error;  // empty: read
    };
    const Case cases[] = {
        {R"([{"id": "c1", "name": "Kitchen", "ip": "192.168.1.20", "x": 1}])", ""},
        {R"([["c1", "Kitchen", "192.168.1.20"]])", ""},
        {R"([])", ""},
        {R"([{"id": "c1", "name": "Kitchen"}])", "missing field `ip`"},
        {R"([{"name": "Kitchen", "ip": ""}])", "missing field `id`"},
        {R"([{"id": 1, "name": "Kitchen", "ip": ""}])",
         "invalid type: integer `1`, expected a string"},
        {R"([["c1", "Kitchen"]])", "invalid length 2, expected struct PlayerCfg with 3 elements"},
        {R"([["c1", "Kitchen", "", ""]])", "invalid length 4, expected fewer elements in array"},
        {R"(["c1"])", "invalid type: string \"c1\", expected struct PlayerCfg"},
        {R"({"id": "c1"})", "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        const auto players = PlayerCfg::list_from_json(Json::parse(c.json));
        EXPECT_EQ(players.has_value(), c.error.empty()) << c.json;
        if (!players) {
            EXPECT_EQ(players.error(), c.error) << c.json;
        }
    }
    const auto triple =
        PlayerCfg::list_from_json(Json::parse(R"([["c1", "Kitchen", "192.168.1.20"]])"));
    EXPECT_EQ(triple->at(0), (PlayerCfg{"c1", "Kitchen", "192.168.1.20"}));
}

TEST(StatusEventJson, IdAndIpThenTheSnapshotAtTheSameLevel) {
    StatusEvent e{"c1", "192.168.1.20", {}};
    e.snapshot.online = true;
    EXPECT_EQ(e.to_json().dump(),
              R"({"id":"c1","ip":"192.168.1.20","online":true,"state":"","title":"","artist":"",)"
              R"("album":"","durationMs":0,"positionMs":0,"volume":-1,"muted":false,"artKey":"",)"
              R"("coordinatorUuid":"","uuid":""})");
}

// Snapshots (GetTransportInfo requests) the fake has received.
std::size_t snapshots_of(const FakePlayer& player) {
    return player.count("GetTransportInfo");
}

TEST(SetPlayers, KeepsStopsAndStartsPollingThreadsByIdAndAddress) {
    FakePlayer a, b, b2;
    Recorder recorder;
    const Sink sink = recorder.sink();
    LogCapture log;
    const std::string id_a = fresh("a"), id_b = fresh("b");
    const std::string kitchen = fresh("Kitchen"), cuisine = fresh("Cuisine"), hall = fresh("Hall");

    set_players(sink, {{id_a, kitchen, a.ip()}, {id_b, hall, b.ip()}});
    EXPECT_TRUE(log.has(spdlog::level::info, "tavori_players", "sonos: 2 player(s) configured"));
    ASSERT_TRUE(recorder.wait_for(id_a, 1));
    ASSERT_TRUE(recorder.wait_for(id_b, 1));
    EXPECT_TRUE(log.has(spdlog::level::info, "tavori_players", polling_line(kitchen) + a.ip()));
    EXPECT_EQ(recorder.of(id_a, {}).at(0).snapshot.online, true);

    // The same list again, and a new name: no thread stops, none starts.
    set_players(sink, {{id_a, kitchen, a.ip()}, {id_b, hall, b.ip()}});
    set_players(sink, {{id_a, cuisine, a.ip()}, {id_b, hall, b.ip()}});
    EXPECT_EQ(lines_starting(log, polling_line(kitchen)), 1u);
    EXPECT_EQ(lines_starting(log, polling_line(hall)), 1u);
    EXPECT_EQ(lines_starting(log, polling_line(cuisine)), 0u);
    EXPECT_EQ(lines_starting(log, exit_line(kitchen)) + lines_starting(log, exit_line(hall)), 0u);
    EXPECT_EQ(ip_of(id_a), a.ip());

    // A new address replaces the thread; an emptied address stops it. Both
    // threads have just sent a status, so they are waiting: they end at once,
    // and the fakes they polled hear nothing more, also past the next poll's time.
    const std::size_t a_seen = recorder.count(id_a), b_seen = recorder.count(id_b);
    ASSERT_TRUE(recorder.wait_for(id_a, a_seen + 1));
    ASSERT_TRUE(recorder.wait_for(id_b, b_seen + 1));
    const std::size_t a_polls = snapshots_of(a), b_polls = snapshots_of(b);
    const auto replaced = Clock::now();
    set_players(sink, {{id_a, cuisine, ""}, {id_b, hall, b2.ip()}});
    EXPECT_EQ(ip_of(id_a), std::nullopt);
    EXPECT_EQ(ip_of(id_b), b2.ip());
    EXPECT_TRUE(wait_for_line(log, exit_line(kitchen), 1s));
    EXPECT_TRUE(wait_for_line(log, exit_line(hall), 1s));
    EXPECT_TRUE(wait_for_line(log, polling_line(hall) + b2.ip()));
    EXPECT_EQ(lines_starting(log, polling_line(hall)), 2u);
    std::this_thread::sleep_until(replaced + 1800ms);
    EXPECT_EQ(snapshots_of(a), a_polls);
    EXPECT_EQ(snapshots_of(b), b_polls);

    set_players(sink, {});
    EXPECT_TRUE(log.has(spdlog::level::info, "tavori_players", "sonos: 0 player(s) configured"));
    EXPECT_TRUE(wait_for_lines(log, exit_line(hall), 2));
    EXPECT_EQ(ip_of(id_b), std::nullopt);
}

TEST(SetPlayers, TakesTheFirst99AndTheFirstEntryOfEachId) {
    Recorder recorder;
    LogCapture log;
    std::vector<PlayerCfg> hundred;
    for (int i = 0; i < 100; ++i) hundred.push_back({"card-" + std::to_string(i), "n", ""});
    set_players(recorder.sink(), hundred);
    EXPECT_TRUE(log.has(spdlog::level::info, "tavori_players", "sonos: 99 player(s) configured"));

    FakePlayer first, second;
    const std::string id = fresh("x"), first_name = fresh("First"), second_name = fresh("Second");
    set_players(recorder.sink(), {{id, first_name, first.ip()}, {id, second_name, second.ip()}});
    EXPECT_TRUE(log.has(spdlog::level::info, "tavori_players", "sonos: 1 player(s) configured"));
    EXPECT_EQ(ip_of(id), first.ip());
    ASSERT_TRUE(recorder.wait_for(id, 1));
    EXPECT_EQ(recorder.of(id, {}).back().ip, first.ip());
    EXPECT_EQ(lines_starting(log, polling_line(first_name)), 1u);
    EXPECT_EQ(lines_starting(log, polling_line(second_name)), 0u);
    set_players(recorder.sink(), {});
}

// Makes `id` at `ip` the one configured card and waits for its first status:
// its thread then waits 1.5 s before the next poll.
bool configure_one(Recorder& recorder, const Sink& sink, const std::string& id,
                   const std::string& ip) {
    set_players(sink, {{id, "Den", ip}});
    return recorder.wait_for(id, 1);
}

TEST(Commands, WithoutAnAddressAnswerFalseAndSendNothing) {
    FakePlayer player;
    Recorder recorder;
    const Sink sink = recorder.sink();
    const std::string id = fresh("card");
    // The card had this player's address and has lost it: neither the commands
    // nor the thread that polled it reach the player any more, also past the
    // next poll's time.
    ASSERT_TRUE(configure_one(recorder, sink, id, player.ip()));
    const auto emptied = Clock::now();
    set_players(sink, {{id, "Den", ""}});
    const std::size_t heard = player.requests().size();
    EXPECT_FALSE(set_volume(sink, id, 30));
    EXPECT_FALSE(set_mute(sink, "unknown", true));
    EXPECT_FALSE(transport(sink, id, TransportAction::Play));
    EXPECT_EQ(artwork(id, "/getaa?s=1&u=x"), "");
    EXPECT_FALSE(browse(id, BrowseKind::Favorites, "", false).ok);
    std::this_thread::sleep_until(emptied + 1800ms);
    EXPECT_EQ(player.requests().size(), heard);
    EXPECT_EQ(recorder.count(id), 1u);
    set_players(sink, {});
}

// The statuses of `id` in the second after `from`, once that second is over:
// a refresh of a command answered at `from` has come by then, and the next
// regular poll (1.5 s after the status before the command) has not.
std::vector<StatusEvent> statuses_in_the_second_after(Recorder& recorder, const std::string& id,
                                                      Clock::time_point from) {
    std::this_thread::sleep_until(from + 1s);
    return recorder.of(id, from, from + 1s);
}

TEST(Nudge, OneRefreshAfterSuccessfulCommandsAndNoneAfterAFailedOne) {
    FakePlayer player;
    Recorder recorder;
    const Sink sink = recorder.sink();
    const std::string id = fresh("p");
    ASSERT_TRUE(configure_one(recorder, sink, id, player.ip()));
    // Two commands 100 ms apart: one refresh about 350 ms after the first; a
    // second refresh would come 100 ms after it, inside the same second.
    EXPECT_TRUE(set_volume(sink, id, 40));
    const auto answered = Clock::now();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(set_mute(sink, id, true));
    const auto refreshes = statuses_in_the_second_after(recorder, id, answered);
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0].snapshot.volume, 40);
    EXPECT_TRUE(refreshes[0].snapshot.muted);

    ASSERT_TRUE(recorder.wait_for_next(id));  // the next regular poll
    player.fault("SetVolume");
    EXPECT_FALSE(set_volume(sink, id, 50));
    EXPECT_TRUE(statuses_in_the_second_after(recorder, id, Clock::now()).empty());
    set_players(sink, {});
}

// A refresh reads the card's address when it fires: a card removed since the
// command gets none, and a re-addressed card gets the refresh of its own
// commands at its new address and nothing at the old one.
TEST(Nudge, ARefreshFollowsTheCardAsItIsWhenItFires) {
    FakePlayer old_player;
    Recorder recorder;
    const Sink sink = recorder.sink();

    const std::string removed = fresh("removed");
    ASSERT_TRUE(configure_one(recorder, sink, removed, old_player.ip()));
    std::size_t old_polls = snapshots_of(old_player);
    EXPECT_TRUE(set_volume(sink, removed, 30));
    const auto gone = Clock::now();
    set_players(sink, {});
    EXPECT_TRUE(statuses_in_the_second_after(recorder, removed, gone).empty());
    EXPECT_EQ(snapshots_of(old_player), old_polls);

    FakePlayer new_player;
    const std::string moved = fresh("moved");
    ASSERT_TRUE(configure_one(recorder, sink, moved, old_player.ip()));
    old_polls = snapshots_of(old_player);
    EXPECT_TRUE(set_volume(sink, moved, 30));
    const auto readdressed = Clock::now();
    set_players(sink, {{moved, "Den", new_player.ip()}});
    EXPECT_TRUE(set_volume(sink, moved, 45));
    // The new address's first poll and the refresh of the command sent to it.
    (void)statuses_in_the_second_after(recorder, moved, Clock::now());
    EXPECT_EQ(snapshots_of(new_player), 2u);
    EXPECT_EQ(snapshots_of(old_player), old_polls);
    const auto statuses = recorder.of(moved, readdressed);
    ASSERT_FALSE(statuses.empty());
    for (const auto& status : statuses) EXPECT_EQ(status.ip, new_player.ip());
    EXPECT_EQ(statuses.back().snapshot.volume, 45);
    set_players(sink, {});
}

TEST(Nudge, SeekClampsItsPositionIntoTheSignedRange) {
    FakePlayer player;
    Recorder recorder;
    const std::string id = fresh("p");
    set_players(recorder.sink(), {{id, "Kitchen", player.ip()}});
    EXPECT_TRUE(seek(recorder.sink(), id, UINT64_MAX));
    EXPECT_EQ(player.state().last_seek, "REL_TIME 2562047788015:12:55");
    set_players(recorder.sink(), {});
}

// A topology with the zones of the fake players given as (player, name, group coordinator).
std::string topology(
    const std::vector<std::tuple<const FakePlayer*, std::string, std::string>>& members) {
    std::string groups;
    for (const auto& [player, name, coordinator] : members) {
        groups += "<ZoneGroup Coordinator=\"" + coordinator + "\" ID=\"" + coordinator + ":7\">";
        groups += "<ZoneGroupMember UUID=\"" + (player->uid()) + "\" Location=\"http://" +
                  player->ip() + ":1400/xml/device_description.xml\" ZoneName=\"" + name +
                  "\" Invisible=\"0\"/>";
        groups += "</ZoneGroup>";
    }
    const std::string state = "<ZoneGroupState><ZoneGroups>" + groups +
                              "</ZoneGroups><VanishedDevices></VanishedDevices></ZoneGroupState>";
    return "<ZoneGroupState>" + FakePlayer::escape(state) + "</ZoneGroupState>";
}

FakePlayer::Options named(std::string room, std::string uid) {
    return {.room_name = std::move(room), .udn = "uuid:" + std::move(uid)};
}

// Where the zone with this uuid is in the list. The known zones are the
// process's: other tests' zones may be there too.
std::optional<std::size_t> position(const std::vector<Zone>& zones, std::string_view uuid) {
    for (std::size_t i = 0; i < zones.size(); ++i)
        if (zones[i].uuid == uuid) return i;
    return std::nullopt;
}

TEST(Zones, AddZoneMergesByUuidInByteOrderAndGroupJoinPointsAtTheCoordinator) {
    FakePlayer alpha(named("alpha", "RINCON_A1400")), zulu(named("Zulu", "RINCON_Z1400"));
    alpha.reply("GetZoneGroupState",
                topology({{&alpha, "alpha", "RINCON_A1400"}, {&zulu, "Zulu", "RINCON_Z1400"}}));
    LogCapture log;
    const std::string padded = "  " + alpha.ip() + " ";
    auto result = add_zone(padded);
    const auto at_zulu = position(result.zones, "RINCON_Z1400");
    const auto at_alpha = position(result.zones, "RINCON_A1400");
    ASSERT_TRUE(at_zulu && at_alpha);
    EXPECT_LT(*at_zulu, *at_alpha);  // byte order: a capital Z before a small a
    EXPECT_TRUE(
        log.has(spdlog::level::info, "tavori_players", "sonos: 2 zone(s) reported by " + padded));
    // Same uuids: merged, not appended.
    EXPECT_EQ(add_zone(alpha.ip()).zones.size(), result.zones.size());
    EXPECT_EQ(result.to_json()["zones"][*at_zulu].dump(),
              R"({"name":"Zulu","ip":")" + zulu.ip() +
                  R"(","uuid":"RINCON_Z1400","coordinator":"RINCON_Z1400"})");

    struct Case {
        std::string_view name;
        std::string member, target;
        bool result;
        bool sent;  // a join went to the member
    };
    const Case cases[] = {
        {"unknown member", "RINCON_NOPE", "RINCON_Z1400", false, false},
        {"empty member", "", "RINCON_Z1400", false, false},
        {"empty target", "RINCON_A1400", "", false, false},
        {"member already leads the target's group", "RINCON_A1400", "RINCON_A1400", true, false},
        {"join the target's coordinator", "RINCON_A1400", "RINCON_Z1400", true, true},
    };
    for (const auto& c : cases) {
        alpha.clear_log();
        LogCapture join_log;
        EXPECT_EQ(group_join(c.member, c.target), c.result) << c.name;
        EXPECT_EQ(alpha.count("SetAVTransportURI"), c.sent ? 1u : 0u) << c.name;
        if (c.sent) {
            EXPECT_EQ(alpha.requests().at(0).arg("CurrentURI"), "x-rincon:RINCON_Z1400");
        }
        EXPECT_EQ(join_log.has(spdlog::level::warn, "tavori_players",
                               "group join names a zone discovery has not reported"),
                  !c.result)
            << c.name;
    }
    EXPECT_EQ(zone_by_uuid(""), std::nullopt);
    EXPECT_EQ(zone_by_uuid("RINCON_Z1400")->ip, zulu.ip());
}

TEST(Zones, AZoneWithoutUuidReplacesOnlyTheUuidLessZoneAtItsAddress) {
    FakePlayer one(named("One", "RINCON_1")), two(named("Two", "RINCON_2"));
    const auto uuidless = [](const FakePlayer& p, const std::string& name) {
        const std::string state =
            "<ZoneGroupState><ZoneGroups><ZoneGroup><ZoneGroupMember Location=\"http://" + p.ip() +
            ":1400/xml/device_description.xml\" ZoneName=\"" + name +
            "\"/></ZoneGroup></ZoneGroups></ZoneGroupState>";
        return "<ZoneGroupState>" + FakePlayer::escape(state) + "</ZoneGroupState>";
    };
    one.reply("GetZoneGroupState", uuidless(one, "One"));
    two.reply("GetZoneGroupState", uuidless(two, "Two"));
    const std::size_t known = add_zone(one.ip()).zones.size();
    EXPECT_EQ(add_zone(two.ip()).zones.size(), known + 1);  // never over the other uuid-less zone
    one.reply("GetZoneGroupState", uuidless(one, "One renamed"));
    const auto zones = add_zone(one.ip()).zones;
    EXPECT_EQ(zones.size(), known + 1);
    const auto listed = [&](std::string_view name, const std::string& ip) {
        return std::ranges::any_of(zones,
                                   [&](const Zone& z) { return z.name == name && z.ip == ip; });
    };
    EXPECT_TRUE(listed("One renamed", one.ip()));
    EXPECT_TRUE(listed("Two", two.ip()));
    EXPECT_FALSE(listed("One", one.ip()));
}

TEST(Zones, NoAnswerLeavesTheKnownZones) {
    FakePlayer player(named("Solo", "RINCON_S"));
    (void)add_zone(player.ip());
    ASSERT_TRUE(zone_by_uuid("RINCON_S").has_value());
    FakePlayer silent;
    silent.fault("GetZoneGroupState");
    LogCapture log;
    EXPECT_TRUE(add_zone(silent.ip()).zones.empty());
    EXPECT_TRUE(log.has(spdlog::level::info, "tavori_players",
                        "sonos: no zone answered at " + silent.ip()));
    EXPECT_TRUE(zone_by_uuid("RINCON_S").has_value());
}

TEST(Zones, DiscoverySeededByAConfiguredPlayerReplacesTheKnownZones) {
    FakePlayer seed(named("Seed", "RINCON_SEED"));
    Recorder recorder;
    set_players(recorder.sink(), {{fresh("s"), "Seed", seed.ip()}});
    LogCapture log;
    const auto result = discover(false);
    ASSERT_EQ(result.zones.size(), 1u);
    EXPECT_EQ(result.zones[0].uuid, "RINCON_SEED");
    EXPECT_EQ(lines_starting(log, "sonos: full SSDP sweep"), 0u);
    EXPECT_TRUE(zone_by_uuid("RINCON_SEED").has_value());
    set_players(recorder.sink(), {});
}

// A sweep without a seed searches the network: only inside a namespace of our
// own, made by a child process so this process keeps its loopback.
TEST(Zones, DeepDiscoveryInAnEmptyNetworkNamespaceFindsNothingAndEmptiesTheZones) {
    FakePlayer player(named("Solo", "RINCON_S"));
    (void)add_zone(player.ip());
    ASSERT_TRUE(zone_by_uuid("RINCON_S").has_value());
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace for the SSDP sweep";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNET) != 0) _exit(3);
        LogCapture log;
        const bool found_nothing = discover(true).zones.empty();
        const bool logged =
            log.has(spdlog::level::info, "tavori_players", "sonos: full SSDP sweep (no seed)");
        const bool join_refused = !group_join("RINCON_S", "RINCON_S");
        _exit(found_nothing && logged && join_refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot make a network namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "the sweep found zones, logged nothing, or the join went through";
}

std::string favourite(int i) {
    return "<item id=\"FV:2/" + std::to_string(i) +
           "\" parentID=\"FV:2\" restricted=\"false\"><dc:title>Station " + std::to_string(i) +
           "</dc:title><upnp:class>object.itemobject.item.sonos-favorite</upnp:class>"
           "<res protocolInfo=\"x-rincon-mp3radio:*:*:*\">x-rincon-mp3radio://radio.example/" +
           std::to_string(i) + "</res><r:type>instantPlay</r:type></item>";
}

TEST(Browse, KindsAreReadExactly) {
    struct Case {
        std::string_view word;
        std::optional<BrowseKind> kind;
    };
    const Case cases[] = {
        {.word = "favorites", .kind = BrowseKind::Favorites},
        {.word = "playlists", .kind = BrowseKind::Playlists},
        {.word = "playlist", .kind = BrowseKind::Playlist},
        {.word = "search", .kind = BrowseKind::Search},
        {.word = "Favorites", .kind = std::nullopt},
        {.word = "queue", .kind = std::nullopt},
        {.word = "", .kind = std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(browse_kind(c.word), c.kind);
    }
}

TEST(Browse, RoutesTheFourKindsToTheLibrary) {
    FakePlayer player;
    player.set_container("FV:2", {favourite(1), favourite(2)});
    player.set_container("SQ:", {});
    Recorder recorder;
    set_players(recorder.sink(), {{"p", "Kitchen", player.ip()}});
    struct Case {
        std::string_view name;
        BrowseKind kind;
        std::string_view arg;
        bool ok;
        std::size_t items;
    };
    const Case cases[] = {
        {"favorites", BrowseKind::Favorites, "", true, 2},
        {"playlists", BrowseKind::Playlists, "", true, 0},
        {"playlist", BrowseKind::Playlist, "SQ:99", true, 0},
        {"search", BrowseKind::Search, " station 2 ", true, 1},
        {"blank search", BrowseKind::Search, "   ", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = browse("p", c.kind, c.arg, false);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.items.size(), c.items);
    }
    EXPECT_EQ(browse("p", BrowseKind::Favorites, "", false).to_json()["items"][0]["title"],
              "Station 1");
    EXPECT_EQ(BrowseResult{}.to_json().dump(), R"({"ok":false,"items":[]})");
    set_players(recorder.sink(), {});
}

}  // namespace
}  // namespace tavori_players
