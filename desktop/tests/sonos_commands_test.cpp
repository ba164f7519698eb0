// The zone commands through the dispatcher, without a display: argument
// reading, what reaches the registry and the fake players, answers, the
// status sink, and calls that must not wait for one another.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "tavori_testing/fake_player.hpp"
#include "tavori_testing/log_capture.hpp"
#include "velantrix_tavori_lib/lib.hpp"
#include "velantrix_tavori_lib/sonos.hpp"

namespace velantrix_tavori_lib::sonos {
namespace {

using namespace std::chrono_literals;
using shell::Answer;
using shell::Json;
using tavori_testing::FakePlayer;

// An application without windows whose events may arrive from any thread.
class RecordingApp final : public shell::App {
  public:
    // Registers a sink built from this app in the managed state, so zone commands dispatched
    // against it find their status sink and its statuses arrive back through emit.
    RecordingApp() { state_.manage(std::make_shared<SonosSink>(make_sink(*this))); }
    // The app has no windows, so every lookup gives nullptr.
    shell::Window* get_window(std::string_view) override { return nullptr; }
    // Polling threads call emit, so the event list is locked and every waiter is woken on each new
    // event, with the time the event was recorded.
    void emit(std::string_view name, const shell::Value& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(name), payload, std::chrono::steady_clock::now()});
        changed_.notify_all();
    }
    // Exit requests are ignored so a test can never end the process.
    void exit(int) override {}
    shell::ManagedState& state() override { return state_; }

    // When the first "sonos://status" of card `id` that matches `pred` arrived,
    // waiting for it at most `limit`.
    std::optional<std::chrono::steady_clock::time_point> status_arrival(
        const std::string& id, const std::function<bool(const shell::Value&)>& pred,
        std::chrono::milliseconds limit = 3s) {
        // Stays empty if nothing matches before the time limit.
        std::optional<std::chrono::steady_clock::time_point> arrival;
        std::unique_lock lock(mutex_);
        // The predicate rescans the whole list on each wake, so an event recorded before the wait
        // began counts too. Events are appended under the lock in arrival order, so the first
        // match in the list is the earliest one.
        changed_.wait_for(lock, limit, [&] {
            for (const auto& event : events_)
                if (event.name == "sonos://status" && event.payload.value("id", "") == id &&
                    pred(event.payload)) {
                    arrival = event.arrival;
                    return true;
                }
            return false;
        });
        return arrival;
    }

    // Waits for a "sonos://status" of card `id` that matches `pred`.
    bool wait_for_status(const std::string& id,
                         const std::function<bool(const shell::Value&)>& pred,
                         std::chrono::milliseconds limit = 3s) {
        return status_arrival(id, pred, limit).has_value();
    }

  private:
    // One recorded emit: its name, its payload and the time it was recorded.
    struct Event {
        std::string name;
        shell::Value payload;
        std::chrono::steady_clock::time_point arrival;
    };
    shell::ManagedState state_;
    // Guards events_ and is the lock changed_ waits on.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

// Calls a command through the dispatcher and gives a future of its answer.
std::future<Answer> call(shell::App& app, const std::string& command, Json args) {
    // The answer may come later from another thread, after call has returned, so the promise is
    // shared with the Responder's callback and lives as long as that callback.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    shell::Invoke invoke{command, std::move(args), shell::Responder([promise](Answer a) {
                             promise->set_value(std::move(a));
                         })};
    // command_dispatch gives false for a command name it does not handle; the EXPECT flags that
    // without stopping the test, and the future then waits for an answer.
    EXPECT_TRUE(command_dispatch(app, invoke)) << command;
    return future;
}

// The actions other than the polling thread's reads.
std::vector<std::string> commands_sent(const FakePlayer& player) {
    // The polling thread keeps issuing Get… reads in the background, so only the remaining actions
    // show what a command itself sent to the player.
    std::vector<std::string> out;
    for (const auto& action : player.actions())
        if (!action.starts_with("Get")) out.push_back(action);
    return out;
}

// Waits at most 10 s and turns a missing answer into the error "no answer", so a hung command
// fails the comparison instead of blocking the test run.
Answer answer_of(shell::App& app, const std::string& command, Json args) {
    auto future = call(app, command, std::move(args));
    if (future.wait_for(10s) != std::future_status::ready) return std::unexpected("no answer");
    return future.get();
}

// Each test starts with two cards: "card" on the fake player and "idle" with an empty address.
// TearDown empties the player list, and it runs before the fixture's fake player is destroyed.
class ZoneCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(
            answer_of(app, "sonos_set_players",
                      {{"players",
                        Json::array({{{"id", "card"}, {"name", "Kitchen"}, {"ip", player.ip()}},
                                     {{"id", "idle"}, {"name", "Hall"}, {"ip", ""}}})}}),
            Answer(Json(nullptr)));
    }
    void TearDown() override {
        (void)answer_of(app, "sonos_set_players", {{"players", Json::array()}});
    }

    // Like the shell's own application object, the app outlives every thread
    // that may still deliver a status (a poll in progress, a pending refresh).
    static RecordingApp& lasting_app() {
        // Each test gets a new app kept in a list that is never freed, so no app's destructor
        // runs, not even at process exit, and a thread from a finished test still has a live
        // object to emit into.
        static auto* apps = new std::vector<std::unique_ptr<RecordingApp>>();
        apps->push_back(std::make_unique<RecordingApp>());
        return *apps->back();
    }

    FakePlayer player;
    RecordingApp& app = lasting_app();
};

// Every case has an argument the command cannot read, and each must be refused with "invalid args
// `key` for command `name`: reason" and nothing sent. Integer fields take neither fractions nor
// whole numbers written as floating point (1e3 arrives as 1000.0), strings are not converted to
// numbers, 1 is not a boolean, and an array in place of the argument object leaves every key
// missing.
TEST_F(ZoneCommands, RefuseArgumentsThatCannotBeReadAndSendNothing) {
    struct Case {
        std::string command;
        Json args;
        std::string error;
    };
    const Json mode = {{"automation", false}};
    // A valid play_item argument set that the cases change one key at a time.
    const Json play = {{"id", "card"},
                       {"uri", "x-file-cifs://nas/a.flac"},
                       {"metadata", ""},
                       {"track", 1},
                       {"mode", mode}};
    // Both helpers take their base by value, so each case edits its own copy and `play` stays
    // valid.
    const auto with = [](Json base, const std::string& key, Json value) {
        base[key] = std::move(value);
        return base;
    };
    const auto without = [](Json base, const std::string& key) {
        base.erase(key);
        return base;
    };
    const auto invalid = [](std::string key, std::string command, std::string reason) {
        return "invalid args `" + key + "` for command `" + command + "`: " + reason;
    };
    // In the case with both "track" and "mode" wrong, "track" is reported, so it is read before
    // "mode" and reading stops at the first failure.
    const Case cases[] = {
        {"sonos_discover",
         {{"deep", "yes"}},
         invalid("deep", "sonos_discover", "invalid type: string \"yes\", expected a boolean")},
        {"sonos_add_zone",
         {},
         invalid("ip", "sonos_add_zone", "command sonos_add_zone missing required key ip")},
        {"sonos_add_zone",
         {{"ip", nullptr}},
         invalid("ip", "sonos_add_zone", "invalid type: null, expected a string")},
        {"sonos_set_players",
         {{"players", {{"id", "x"}}}},
         invalid("players", "sonos_set_players", "invalid type: map, expected a sequence")},
        {"sonos_set_players",
         {{"players", Json::array({Json::array({"x", "y"})})}},
         invalid("players", "sonos_set_players",
                 "invalid length 2, expected struct PlayerCfg with 3 elements")},
        {"sonos_browse",
         {{"id", "card"}, {"kind", "favorites"}, {"arg", ""}},
         invalid("refresh", "sonos_browse", "command sonos_browse missing required key refresh")},
        {"sonos_artwork",
         {{"id", "card"}, {"artKey", 5}},
         invalid("artKey", "sonos_artwork", "invalid type: integer `5`, expected a string")},
        {"sonos_play_item", without(play, "mode"),
         invalid("mode", "sonos_play_item", "command sonos_play_item missing required key mode")},
        {"sonos_play_item", with(play, "mode", "shuffle"),
         invalid("mode", "sonos_play_item",
                 "invalid type: string \"shuffle\", expected struct PlayMode")},
        {"sonos_play_item", with(play, "track", -1),
         invalid("track", "sonos_play_item", "invalid value: integer `-1`, expected u32")},
        {"sonos_play_item", with(play, "track", 4294967296LL),
         invalid("track", "sonos_play_item", "invalid value: integer `4294967296`, expected u32")},
        {"sonos_play_item", with(play, "track", 1.5),
         invalid("track", "sonos_play_item", "invalid type: floating point `1.5`, expected u32")},
        {"sonos_play_item", with(without(play, "mode"), "track", -1),
         invalid("track", "sonos_play_item",
                 "invalid value: integer `-1`, expected u32")},  // first failure wins
        {"sonos_transport",
         {{"id", "card"}},
         invalid("action", "sonos_transport",
                 "command sonos_transport missing required key action")},
        {"sonos_seek",
         {{"id", "card"}, {"positionMs", -1}},
         invalid("positionMs", "sonos_seek", "invalid value: integer `-1`, expected u64")},
        {"sonos_seek",
         {{"id", "card"}, {"positionMs", 1500.5}},
         invalid("positionMs", "sonos_seek",
                 "invalid type: floating point `1500.5`, expected u64")},
        {"sonos_set_volume",
         {{"id", "card"}, {"volume", 5.7}},
         invalid("volume", "sonos_set_volume", "invalid type: floating point `5.7`, expected i32")},
        {"sonos_set_volume",
         {{"id", "card"}, {"volume", Json::parse("1e3")}},
         invalid("volume", "sonos_set_volume",
                 "invalid type: floating point `1000.0`, expected i32")},
        {"sonos_set_volume",
         {{"id", "card"}, {"volume", "5"}},
         invalid("volume", "sonos_set_volume", "invalid type: string \"5\", expected i32")},
        {"sonos_set_volume",
         {{"id", "card"}, {"volume", 2147483648LL}},
         invalid("volume", "sonos_set_volume",
                 "invalid value: integer `2147483648`, expected i32")},
        {"sonos_set_mute",
         {{"id", "card"}, {"mute", 1}},
         invalid("mute", "sonos_set_mute", "invalid type: integer `1`, expected a boolean")},
        {"sonos_leave_group", Json::array(),
         invalid("id", "sonos_leave_group", "command sonos_leave_group missing required key id")},
        {"sonos_group_join",
         {{"uuid", "RINCON_A"}, {"targetUuid", nullptr}},
         invalid("targetUuid", "sonos_group_join", "invalid type: null, expected a string")},
    };
    // Clears the log so the final check sees only what these refusals might have sent.
    player.clear_log();
    for (const auto& c : cases) {
        const Answer answer = answer_of(app, c.command, c.args);
        ASSERT_FALSE(answer.has_value()) << c.command << " " << c.args.dump();
        EXPECT_EQ(answer.error(), c.error) << c.args.dump();
    }
    // No refused call, whatever its reason, sent any action to the player.
    EXPECT_TRUE(commands_sent(player).empty());
}

// Readable arguments reach the registry, and its result is the answer. Volumes beyond 0–100 are
// passed on, an extra key is ignored, and an unknown id, the address-less "idle" card, an unknown
// transport action or an unknown group send nothing and answer false. Browse failures answer
// {"ok":false,"items":[]} and artwork for an unknown card answers "".
TEST_F(ZoneCommands, ReachTheRegistryAndAnswerItsResults) {
    const Json mode = {{"automation", true}, {"randomize", true}};
    struct Case {
        std::string command;
        Json args;
        shell::Value answer;  // compared in its key order
        std::string action;  // the SOAP action the player received ("" for none)
    };
    const Case cases[] = {
        {"sonos_set_volume", {{"id", "card"}, {"volume", 150}}, true, "SetVolume"},
        {"sonos_set_volume", {{"id", "card"}, {"volume", -5}}, true, "SetVolume"},
        {"sonos_set_mute", {{"id", "card"}, {"mute", true}, {"extra", 1}}, true, "SetMute"},
        {"sonos_transport", {{"id", "card"}, {"action", "pause"}}, true, "Pause"},
        {"sonos_transport", {{"id", "card"}, {"action", "rewind"}}, false, ""},
        {"sonos_seek", {{"id", "card"}, {"positionMs", 62000}}, true, "Seek"},
        {"sonos_leave_group", {{"id", "card"}}, true, "BecomeCoordinatorOfStandaloneGroup"},
        {"sonos_play_item",
         {{"id", "card"},
          {"uri", "x-file-cifs://nas/a.flac"},
          {"metadata", ""},
          {"track", 0},
          {"mode", mode}},
         true,
         "Play"},
        {"sonos_set_volume", {{"id", "unknown"}, {"volume", 10}}, false, ""},
        {"sonos_set_mute", {{"id", "idle"}, {"mute", true}}, false, ""},
        {"sonos_browse",
         {{"id", "unknown"}, {"kind", "favorites"}, {"arg", ""}, {"refresh", false}},
         shell::Value::parse(R"({"ok":false,"items":[]})"),
         ""},
        {"sonos_browse",
         {{"id", "card"}, {"kind", "queue"}, {"arg", ""}, {"refresh", true}},
         shell::Value::parse(R"({"ok":false,"items":[]})"),
         ""},
        {"sonos_artwork", {{"id", "unknown"}, {"artKey", "/getaa?s=1&u=x"}}, "", ""},
        {"sonos_group_join", {{"uuid", "RINCON_NOPE"}, {"targetUuid", "RINCON_NOPE"}}, false, ""},
    };
    // The log is cleared for each case, so a case's check sees only the actions its own call sent.
    for (const auto& c : cases) {
        player.clear_log();
        EXPECT_EQ(answer_of(app, c.command, c.args), Answer(c.answer))
            << c.command << " " << c.args.dump();
        const auto sent = commands_sent(player);
        if (c.action.empty()) {
            EXPECT_TRUE(sent.empty()) << c.args.dump();
        } else {
            // Searched for rather than compared, because one command may send several actions.
            EXPECT_NE(std::find(sent.begin(), sent.end(), c.action), sent.end()) << c.args.dump();
        }
    }
    EXPECT_EQ(player.state().volume, 0);  // -5 passed on unclamped; the device clamps
    // 62000 ms is 62 s, sent as relative time 0:01:02.
    EXPECT_EQ(player.state().last_seek, "REL_TIME 0:01:02");
    // A mode of automation plus randomize reaches the player as the SHUFFLE play mode.
    EXPECT_EQ(player.state().play_mode, "SHUFFLE");

    // sonos_add_zone answers an object whose "zones" list holds the player at the address given.
    const Answer zones = answer_of(app, "sonos_add_zone", {{"ip", player.ip()}});
    ASSERT_TRUE(zones.has_value());
    EXPECT_EQ((*zones)["zones"][0]["ip"], player.ip());
    const Answer found = answer_of(app, "sonos_discover", {{"deep", nullptr}});  // seeded by "card"
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ((*found)["zones"].size(), 1u);
    // An absent "deep" key gives the same answer as a null one.
    EXPECT_EQ(answer_of(app, "sonos_discover", Json::object()), found);
}

TEST_F(ZoneCommands, ASuccessfulVolumeBringsAFreshStatusThroughTheSink) {
    // A card of its own: refreshes are keyed by card, and one may still be
    // pending for "card" from an earlier test in this process.
    ASSERT_EQ(
        answer_of(
            app, "sonos_set_players",
            {{"players", Json::array({{{"id", "nudged"}, {"name", "Den"}, {"ip", player.ip()}}})}}),
        Answer(Json(nullptr)));
    // Waits for the first regular status of the new card, so the poll timing the final check
    // relies on has begun.
    ASSERT_TRUE(app.wait_for_status("nudged", [](const Json&) { return true; }));
    EXPECT_EQ(answer_of(app, "sonos_set_volume", {{"id", "nudged"}, {"volume", 63}}),
              Answer(Json(true)));
    // Taken after the answer arrived; the fresh status's arrival time is measured from here.
    const auto answered = std::chrono::steady_clock::now();
    // The first status of this card that shows volume 63, whichever way it was produced.
    const auto fresh =
        app.status_arrival("nudged", [](const Json& s) { return s.value("volume", -1) == 63; });
    ASSERT_TRUE(fresh);
    // The next regular poll comes 1.5 s after the first status: a status within
    // a second of the answer is the refresh.
    EXPECT_LT(*fresh - answered, 1s);
}

// Lists an object's keys in its iteration order; a Value keeps written order, so this shows the
// order a record's fields were written in.
std::vector<std::string> keys_of(const shell::Value& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST_F(ZoneCommands, StatusesAndZonesReachThePageInTheirRecordsKeyOrder) {
    std::vector<std::string> status_keys;
    // Takes the keys of the first status recorded for "card" and accepts it, whatever its
    // contents.
    ASSERT_TRUE(app.wait_for_status("card", [&](const shell::Value& s) {
        status_keys = keys_of(s);
        return true;
    }));
    EXPECT_THAT(status_keys, ::testing::ElementsAre("id", "ip", "online", "state", "title",
                                                    "artist", "album", "durationMs", "positionMs",
                                                    "volume", "muted", "artKey", "coordinatorUuid",
                                                    "uuid"));
    // A zone as answered to the page must also keep its record's field order.
    const Answer zones = answer_of(app, "sonos_add_zone", {{"ip", player.ip()}});
    ASSERT_TRUE(zones.has_value()) << zones.error();
    ASSERT_FALSE((*zones)["zones"].empty()) << zones->dump();
    EXPECT_THAT(keys_of((*zones)["zones"][0]),
                ::testing::ElementsAre("name", "ip", "uuid", "coordinator"));
}

TEST_F(ZoneCommands, AHungPlayerDelaysOnlyItsOwnCall) {
    // A fake player in Hang mode, whose calls only end through the client's read time-out.
    FakePlayer hung;
    hung.set_mode(FakePlayer::Mode::Hang);
    ASSERT_EQ(answer_of(app, "sonos_set_players",
                        {{"players",
                          Json::array({{{"id", "card"}, {"name", "Kitchen"}, {"ip", player.ip()}},
                                       {{"id", "stuck"}, {"name", "Attic"}, {"ip", hung.ip()}}})}}),
              Answer(Json(nullptr)));
    // More hung calls than the machine has threads: a pool of a fixed size
    // would have none left for the healthy call.
    const unsigned hung_calls = std::thread::hardware_concurrency() + 1;
    std::vector<std::future<Answer>> stuck;
    // Volumes stay in 0–99 through i % 100 however many calls are made.
    for (unsigned i = 0; i < hung_calls; ++i)
        stuck.push_back(call(app, "sonos_set_volume", {{"id", "stuck"}, {"volume", i % 100}}));
    // Sent after all the hung calls are already waiting; it must still be answered within 3 s.
    auto healthy = call(app, "sonos_set_volume", {{"id", "card"}, {"volume", 30}});
    ASSERT_EQ(healthy.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(healthy.get(), Answer(Json(true)));
    // The first hung call is still pending once the healthy one has answered, so the healthy call
    // did not wait for the hung ones to finish.
    EXPECT_NE(stuck[0].wait_for(0ms), std::future_status::ready);
    // get blocks until each hung call times out; each then answers false.
    for (auto& f : stuck) EXPECT_EQ(f.get(), Answer(Json(false)));  // after the read time-out
}

// off_thread runs a blocking function from a coroutine; when the function throws, the coroutine
// yields the default it was given and logs a warning with the exception's message under the
// library's sonos logger.
TEST(OffThread, AnOperationThatDoesNotCompleteGivesTheDefaultAndAWarning) {
    tavori_testing::LogCapture log;
    auto result = asio::co_spawn(
        task_runtime::workers(),
        off_thread<std::string>(
            []() -> std::string { throw std::runtime_error("player vanished"); }, "fallback"),
        asio::use_future);
    // The thrown error does not reach the future; the default does.
    EXPECT_EQ(result.get(), "fallback");
    EXPECT_TRUE(log.has(spdlog::level::warn, "velantrix_tavori_lib::sonos",
                        "sonos: blocking task did not complete: player vanished"));
}

}  // namespace
}  // namespace velantrix_tavori_lib::sonos
