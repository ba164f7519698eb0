// The fader tree built from the page's snapshots, and the changes each
// subscribed client is sent, with the echo window on a test clock.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "tavori_core/ws_api/push.hpp"
#include "tavori_testing/log_capture.hpp"
#include "ws_api/fader_tree.hpp"
#include "ws_api/push_at.hpp"
#include "ws_api/push_filter.hpp"
#include "ws_api/requests.hpp"
#include "ws_api/tree_changes.hpp"
#include "ws_api_harness.hpp"

namespace tavori_core::ws_api {
namespace {

using harness::Harness;
using json::Json;
using namespace std::chrono_literals;

// Subscription path that covers the whole fader tree of mixer 0. Updates carry its changes nested
// as payload.audio.mixers."0".faders, which is the path keys_of_update walks.
const std::string kFaders = "/audio/mixers/0/faders";

// Every card shares the same name, zone, sel and favorites, so two cards differ only in volume and
// on. Nodes are told apart by their number, which follows the card's place in the snapshot
// starting at 1.
PushPlayer card(double volume, bool on = false) {
    return PushPlayer{.name = "Kitchen", .volume = volume, .on = on, .sel = 1, .favorites = 4,
                      .zone = "Kitchen"};
}

// A card flagged this way makes the next push restate all its keys to every client subscribed to
// it and drop its held level, as JustConnectedRestatesEveryKeyToEveryClient shows.
PushPlayer joined(PushPlayer player) {
    player.just_connected = true;
    return player;
}

// A server state with one client (id 1) subscribed to the given paths, stored
// in an AppWsApi as a running server without sockets.
struct Server {
    // Owns the server state (h.inner) and the client queues that sent() drains.
    Harness h;
    // The push entry points look the server up here; with this slot empty a push leaves everything
    // as it was (see WithoutARunningServerNothingHappens).
    AppWsApi api;

    // top_db is the fader top passed to the harness. Installing a RunningServer that shares
    // h.inner makes push_snapshot_at update the same tree, base and holds the harness reads; no
    // runtime is attached.
    explicit Server(double top_db = 0.0) : h("s3cret", top_db) {
        api.server.with_locked([&](std::optional<RunningServer>& server) {
            server = RunningServer{.inner = h.inner, .runtime = nullptr};
        });
    }

    // Registers the client, then replaces its subscription list outright. An empty list leaves it
    // subscribed to nothing, so it receives only replies.
    void client(std::uint32_t id, std::vector<std::string> subscriptions) {
        h.connect(id);
        h.with_client(id, [&](ClientHandle& c) { c.subscriptions = std::move(subscriptions); });
    }

    // The push must succeed or the test stops here. now defaults to the real clock; echo-window
    // tests pass explicit times instead, so the distance from a write is exact.
    void push(std::vector<PushPlayer> players, Clock::time_point now = Clock::now()) {
        ASSERT_TRUE(push_snapshot_at(api, PushSnapshot{std::move(players)}, now).has_value());
    }

    // The keys of fader `fader` in the one update sent to the client, or its texts.
    std::vector<std::string> sent(std::uint32_t id) { return h.sent(id); }
};

// Returns the keys of one node in an update, in the object's stored order. Anything other than
// exactly one message yields a single marker entry naming the count, so a wrong message count
// shows up in the key comparison. A node absent from the update yields an empty list.
std::vector<std::string> keys_of_update(const std::vector<std::string>& texts,
                                        const std::string& node) {
    // For example, two queued texts give {"<2 messages>"} and none gives {"<0 messages>"}.
    if (texts.size() != 1) return {"<" + std::to_string(texts.size()) + " messages>"};
    const Json update = Json::parse(texts[0]);
    std::vector<std::string> keys;
    const auto& faders = update["payload"]["audio"]["mixers"]["0"]["faders"];
    if (!faders.contains(node)) return keys;
    for (const auto& [key, value] : faders[node].items()) keys.push_back(key);
    return keys;
}

// All eleven keys a node holds, in byte order (underscore sorts before lower-case letters). An
// update lists all of them when a node is sent whole.
const std::vector<std::string> kAllKeys = {"_favorites", "_percent", "_take", "_volume",
                                           "_zone",      "fader",    "id",    "label",
                                           "meter",      "on",       "sel"};

// Cards become nodes numbered from 1 in snapshot order. Here volume 50 gives _volume 0.5 and fader
// -6.0, and 56 gives 0.56 and -5.0. An absent take dumps as null, and the meter is the same fixed
// pair of -160.0 in both nodes.
TEST(WsApiFaderTree, NodeHoldsElevenKeysInByteOrder) {
    PushPlayer player = card(56, true);
    player.take = PushTake{.label = "Song", .artist = "Band", .elapsed_ms = 1235,
                           .duration_ms = 200000};
    std::map<std::uint32_t, HeldDb> held;
    // An empty hold map means every level is computed from its volume.
    const Json tree = build_fader_tree({card(50), player}, 0.0, held);
    EXPECT_EQ(tree.dump(),
              R"({"1":{"_favorites":4,"_percent":50.0,"_take":null,"_volume":0.5,"_zone":"Kitchen",)"
              R"("fader":-6.0,"id":1,"label":"Kitchen","meter":{"_input":[-160.0,-160.0]},)"
              R"("on":false,"sel":1},"2":{"_favorites":4,"_percent":56.0,"_take":{"artist":"Band",)"
              R"("duration":200000,"elapsed":1235,"label":"Song"},"_volume":0.56,"_zone":"Kitchen",)"
              R"("fader":-5.0,"id":2,"label":"Kitchen","meter":{"_input":[-160.0,-160.0]},)"
              R"("on":true,"sel":1}})");
}

// The rows fit _volume = volume/100 × 10^(top/20), with the volume clamped to 0..100; top 10 and
// volume 50 give 0.5 × 3.162… = 1.581…. The fader is 20·log10 of that gain rounded to tenths, so
// 50 % at top 0 gives -6.02 → -6.0. A volume of 0 or below shows the floor -160.0, and so does
// 0.001 although its gain is 0.00001. _percent repeats the raw volume, even 150 or -5.
TEST(WsApiFaderTree, LevelFromVolumeAtBothFaderTops) {
    struct Row {
        double top;
        double volume;
        double fader;
        double gain;
    };
    const Row rows[] = {
        {0, 100, 0.0, 1.0},   {0, 99, -0.1, 0.99},  {0, 50, -6.0, 0.5},
        {0, 25, -12.0, 0.25}, {0, 1, -40.0, 0.01},  {0, 0, -160.0, 0.0},
        {0, 0.001, -160.0, 0.00001}, {0, 150, 0.0, 1.0}, {0, -5, -160.0, 0.0},
        {10, 100, 10.0, 3.1622776601683795}, {10, 50, 4.0, 1.5811388300841898},
        {10, 25, -2.0, 0.7905694150420949},
    };
    for (const Row& row : rows) {
        // Names the row in any failure, since the whole table runs as one test.
        SCOPED_TRACE(::testing::Message() << "top " << row.top << " volume " << row.volume);
        std::map<std::uint32_t, HeldDb> held;
        const Json node = build_fader_tree({card(row.volume)}, row.top, held)["1"];
        EXPECT_EQ(node["fader"].get<double>(), row.fader);
        EXPECT_EQ(node["_volume"].get<double>(), row.gain);
        EXPECT_EQ(node["_percent"].get<double>(), row.volume);
    }
}

// A level written by a client is shown in place of the computed one while each push's volume still
// equals the percent that write mapped to.
TEST(WsApiFaderTree, HeldLevelStaysWhileTheVolumeMatchesIt) {
    Server s;
    s.client(1, {});
    // A set is refused before auth, so the client authenticates first.
    handle_incoming(s.h.emit, s.h.inner, 1, R"({"method":"auth","token":"s3cret"})");
    // -3.65 dB maps to 66 % and is held as -3.7; 66 % alone would show -3.6.
    handle_incoming(s.h.emit, s.h.inner, 1,
                    R"({"method":"set","path":"/audio/mixers/0/faders/1/fader","payload":-3.65})");
    s.push({card(66)});
    EXPECT_EQ(s.h.tree()["1"]["fader"], -3.7);
    s.push({card(66)});
    EXPECT_EQ(s.h.tree()["1"]["fader"], -3.7);
    // 67 % differs from the held 66 %, so the hold ends and the level is computed: 20·log10(0.67)
    // = -3.48 → -3.5.
    s.push({card(67)});
    EXPECT_EQ(s.h.tree()["1"]["fader"], -3.5);
    EXPECT_TRUE(s.h.held().empty());
    s.push({card(66)});
    EXPECT_EQ(s.h.tree()["1"]["fader"], -3.6);  // computed now, no longer held
}

// same_value decides whether a key changed between pushes. An integer and a float do not match (1
// vs 1.0). Arrays must match in length and element by element, objects by key and value, and
// strings letter case included.
TEST(WsApiTreeChanges, ValuesAreEqualOnlyAsTheSameKind) {
    struct Row {
        const char* a;
        const char* b;
        bool same;
    };
    const Row rows[] = {
        {"1", "1", true},           {"1", "1.0", false},       {"-6.0", "-6.0", true},
        {"null", "null", true},     {"null", "false", false},  {"[1,2]", "[1,2]", true},
        {"[1,2]", "[1,2.0]", false}, {"[1]", "[1,1]", false},  {R"({"a":1})", R"({"a":1})", true},
        {R"({"a":1})", R"({"b":1})", false}, {R"({"a":1})", R"({"a":1.0})", false},
        {R"("x")", R"("x")", true}, {R"("x")", R"("X")", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " ~ " + row.b);
        EXPECT_EQ(same_value(Json::parse(row.a), Json::parse(row.b)), row.same);
    }
}

// The first push is drained unread. The second sends only node 2's changed keys, still nested
// under the full path; volume 56 gives _percent 56.0, _volume 0.56 and fader -5.0.
TEST(WsApiPush, UpdateTextForASmallTree) {
    Server s;
    s.client(1, {kFaders});
    s.push({card(50), card(50)});
    s.sent(1);
    s.push({card(50), card(56)});
    EXPECT_EQ(s.sent(1),
              (std::vector<std::string>{
                  R"({"method":"update","payload":{"audio":{"mixers":{"0":{"faders":{"2":)"
                  R"({"_percent":56.0,"_volume":0.56,"fader":-5.0}}}}}}})"}));
}

// Each case pushes a base while subscribed to the whole tree, swaps in its own subscriptions, then
// pushes again. A card that leaves is not reported, and a new card is sent whole. A subscription
// to a node or key limits the update to it. A path that splits a segment ("fad"), reaches below a
// key, or points elsewhere yields no message.
TEST(WsApiPush, ComparesAgainstTheLastPushedTree) {
    struct Case {
        const char* name;
        std::vector<PushPlayer> before;
        std::vector<PushPlayer> after;
        std::vector<std::string> subscriptions;
        std::vector<std::string> keys_of_2;  // keys of node 2 in the update
        // Number of messages the client receives from the second push.
        std::size_t messages;
    };
    const Case cases[] = {
        {.name = "identical push", .before = {card(50), card(50)}, .after = {card(50), card(50)},
         .subscriptions = {kFaders}, .keys_of_2 = {}, .messages = 0},
        {.name = "one key changed", .before = {card(50), card(50, false)},
         .after = {card(50), card(50, true)}, .subscriptions = {kFaders}, .keys_of_2 = {"on"},
         .messages = 1},
        {.name = "card left the snapshot", .before = {card(50), card(50)}, .after = {card(50)},
         .subscriptions = {kFaders}, .keys_of_2 = {}, .messages = 0},
        {.name = "card added", .before = {card(50)}, .after = {card(50), card(50)},
         .subscriptions = {kFaders}, .keys_of_2 = kAllKeys, .messages = 1},
        {.name = "subscribed to the node", .before = {card(50), card(50)},
         .after = {card(40), card(40, true)}, .subscriptions = {kFaders + "/2"},
         .keys_of_2 = {"_percent", "_volume", "fader", "on"}, .messages = 1},
        {.name = "subscribed to one key", .before = {card(50), card(50)},
         .after = {card(50), card(40, true)}, .subscriptions = {kFaders + "/2/on"},
         .keys_of_2 = {"on"}, .messages = 1},
        {.name = "subscribed to another node", .before = {card(50), card(50)},
         .after = {card(50), card(40)}, .subscriptions = {kFaders + "/1"}, .keys_of_2 = {},
         .messages = 0},
        {.name = "subscribed to a prefix that is no segment", .before = {card(50), card(50)},
         .after = {card(50), card(40)}, .subscriptions = {kFaders + "/2/fad"}, .keys_of_2 = {},
         .messages = 0},
        {.name = "subscribed below a key", .before = {card(50), card(50)},
         .after = {card(50), card(40)}, .subscriptions = {kFaders + "/2/meter/_input"},
         .keys_of_2 = {}, .messages = 0},
        {.name = "subscribed to general only", .before = {card(50), card(50)},
         .after = {card(50), card(40)}, .subscriptions = {"/general"}, .keys_of_2 = {},
         .messages = 0},
        {.name = "no subscription", .before = {card(50), card(50)}, .after = {card(50), card(40)},
         .subscriptions = {}, .keys_of_2 = {}, .messages = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server s;
        s.client(1, {kFaders});
        s.push(c.before);
        // Subscriptions change only after the base push, so the base always holds the full tree
        // whatever the case filters.
        s.h.with_client(1, [&](ClientHandle& h) { h.subscriptions = c.subscriptions; });
        // Drains the first push so only the second one's messages are counted.
        s.sent(1);
        s.push(c.after);
        const auto texts = s.sent(1);
        EXPECT_EQ(texts.size(), c.messages);
        // Keys are compared only for a single message, since keys_of_update returns a count marker
        // otherwise.
        if (c.messages == 1) {
            EXPECT_EQ(keys_of_update(texts, "2"), c.keys_of_2);
        }
    }
}

// A client that wrote a fader's level is not sent that fader's level keys while its echo window is
// open. Other keys such as on still reach it, and other clients get everything. The cases put the
// boundary at 900 ms: one nanosecond before it the keys are held back, at 900 ms they are sent.
TEST(WsApiPush, EchoWindowHoldsBackTheWritersOwnLevels) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds since_write;
        std::vector<std::string> writer;  // keys of fader 2 the writer receives
        std::vector<std::string> other;   // and another client
    };
    // Going from card(50) to card(60, true) changes these four keys of node 2.
    const std::vector<std::string> changed = {"_percent", "_volume", "fader", "on"};
    const Case cases[] = {
        {.name = "half a second after", .since_write = 500ms, .writer = {"on"}, .other = changed},
        {.name = "just inside", .since_write = 900ms - 1ns, .writer = {"on"}, .other = changed},
        {.name = "window closed", .since_write = 900ms, .writer = changed, .other = changed},
        {.name = "long after", .since_write = 5s, .writer = changed, .other = changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server s;
        s.client(1, {kFaders});
        s.client(2, {kFaders});
        const auto written = Clock::now();
        s.push({card(50), card(50)}, written);
        // Records fader 2 as written by client 1 at the time of the base push; set_times is keyed
        // by fader number.
        s.h.with_client(1, [&](ClientHandle& h) { h.set_times[2] = written; });
        s.sent(1);
        s.sent(2);
        s.push({card(50), card(60, true)}, written + c.since_write);
        EXPECT_EQ(keys_of_update(s.sent(1), "2"), c.writer);
        EXPECT_EQ(keys_of_update(s.sent(2), "2"), c.other);
    }
}

// The base advances with each push even where a client was held back from seeing it. So once the
// window closes, an unchanged volume sends nothing, and only a new change (61) reaches the writer.
TEST(WsApiPush, HeldBackChangesAreNotSentLater) {
    Server s;
    s.client(1, {kFaders});
    const auto written = Clock::now();
    s.push({card(50)}, written);
    s.h.with_client(1, [&](ClientHandle& h) { h.set_times[1] = written; });
    s.sent(1);
    s.push({card(60)}, written + 500ms);
    EXPECT_TRUE(s.sent(1).empty());  // only level keys changed, all held back
    // At one second the window is closed, but 60 equals the base, so there is nothing to send.
    s.push({card(60)}, written + 1s);
    EXPECT_TRUE(s.sent(1).empty());
    s.push({card(61)}, written + 1s);
    EXPECT_EQ(keys_of_update(s.sent(1), "1"),
              (std::vector<std::string>{"_percent", "_volume", "fader"}));
}

// A level write as an authenticated client 1 sends it.
void write_level(Server& s, std::uint32_t fader, std::string_view db) {
    // Sends the write as client 1, which must already have authenticated. db is inserted as raw
    // JSON, so it can be any number literal.
    handle_incoming(s.h.emit, s.h.inner, 1,
                    R"({"method":"set","path":"/audio/mixers/0/faders/)" + std::to_string(fader) +
                        R"(/fader","payload":)" + std::string(db) + "}");
}

// Any fader number can be written and held, with or without a card, and a push keeps only the
// holds of faders that have a card in it. Here faders 1 and 2 survive showing -6.1. Faders 0, 3,
// the largest 32-bit number and 100..1099 are dropped, and the empty push drops the rest.
TEST(WsApiFaderTree, PushDropsHeldLevelsOfFadersWithoutACard) {
    Server s;
    s.client(1, {});
    handle_incoming(s.h.emit, s.h.inner, 1, R"({"method":"auth","token":"s3cret"})");
    // -6 dB maps to 50 %, which both cards hold.
    for (const std::uint32_t fader : {0u, 1u, 2u, 3u, 4294967295u}) write_level(s, fader, "-6.1");
    for (std::uint32_t fader = 100; fader < 1100; ++fader) write_level(s, fader, "-6.1");
    // Five single writes plus a thousand in the loop give 1005 holds.
    EXPECT_EQ(s.h.held().size(), 1005u);
    s.push({card(50), card(50)});
    EXPECT_EQ(s.h.held().size(), 2u);
    EXPECT_EQ(s.h.tree()["1"]["fader"], -6.1);
    EXPECT_EQ(s.h.tree()["2"]["fader"], -6.1);
    s.push({});
    EXPECT_TRUE(s.h.held().empty());
}

// A level of -1e308 is not rounded to tenths; it is held and shown exactly as written. The card's
// volume of 0 matches the 0 % that level maps to, so the hold stays.
TEST(WsApiFaderTree, LevelTooLargeForTenthsIsHeldAsWritten) {
    Server s;
    s.client(1, {kFaders});
    handle_incoming(s.h.emit, s.h.inner, 1, R"({"method":"auth","token":"s3cret"})");
    write_level(s, 1, "-1e308");
    // Pushing one echo window after now places the push at or past the window's end, so the writer
    // itself receives the update.
    s.push({card(0)}, Clock::now() + kEchoWindow);
    EXPECT_EQ(s.h.held().at(1).db, -1e308);
    EXPECT_EQ(s.h.tree()["1"]["fader"], -1e308);
    const auto texts = s.sent(1);
    ASSERT_EQ(texts.size(), 3u);  // the auth and set replies, then the update
    EXPECT_EQ(Json::parse(texts[2])["payload"]["audio"]["mixers"]["0"]["faders"]["1"]["fader"],
              -1e308);
}

// A just-connected card is restated whole to every client subscribed to it, even inside the
// writer's echo window and with nothing changed, and its held level is dropped. Holds of other
// faders stay, and client 3, watching only node 1, gets nothing.
TEST(WsApiPush, JustConnectedRestatesEveryKeyToEveryClient) {
    Server s;
    s.client(1, {kFaders});
    s.client(2, {kFaders + "/2"});
    s.client(3, {kFaders + "/1"});
    const auto written = Clock::now();
    // Holds placed directly, as a level write would leave them.
    s.h.hold(1, HeldDb{.db = -6.1, .percent = 50});
    s.h.hold(2, HeldDb{.db = -6.1, .percent = 50});
    s.push({card(50), card(50), card(50)}, written);
    s.h.with_client(1, [&](ClientHandle& h) { h.set_times[2] = written; });
    for (std::uint32_t id : {1, 2, 3}) s.sent(id);
    tavori_testing::LogCapture log;
    // 100 ms after the write, inside the window, card 2 arrives flagged.
    s.push({card(50), joined(card(50)), card(50)}, written + 100ms);
    EXPECT_EQ(keys_of_update(s.sent(1), "2"), kAllKeys);
    EXPECT_EQ(keys_of_update(s.sent(2), "2"), kAllKeys);
    EXPECT_TRUE(s.sent(3).empty());
    EXPECT_EQ(s.h.tree()["2"]["fader"], -6.0);  // computed, the held level is gone
    EXPECT_EQ(s.h.tree()["1"]["fader"], -6.1);
    // The writer's window entry for fader 2 is gone after the restatement.
    s.h.with_client(1, [](ClientHandle& h) { EXPECT_TRUE(h.set_times.empty()); });
    EXPECT_TRUE(log.has(spdlog::level::info, kLogTarget,
                        "ws-api: zone(s) [2] connected — Sonos level restated to every client"));
    // Several flagged cards in one push produce one log line listing their numbers in card order.
    s.push({joined(card(50)), card(50), joined(card(50))});
    EXPECT_TRUE(log.has(spdlog::level::info, kLogTarget,
                        "ws-api: zone(s) [1, 3] connected — Sonos level restated to every client"));
}

// The served tree follows every push, but with no client registered the comparison base is left
// empty.
TEST(WsApiPush, TreeIsServedWhetherOrNotAClientListens) {
    Server s;
    s.push({card(50)});
    EXPECT_EQ(s.h.tree()["1"]["fader"], -6.0);
    EXPECT_TRUE(s.h.last_pushed().empty());
}

// Because the base stayed empty, the first push a client sees is compared against nothing and
// reports every key.
TEST(WsApiPush, FirstPushAfterAStartReportsEverything) {
    Server s;
    s.push({card(50)});  // nobody listens: the empty base stays empty
    s.client(1, {kFaders});
    s.push({card(50)});
    EXPECT_EQ(keys_of_update(s.sent(1), "1"), kAllKeys);
}

// Once the base holds a tree, pushes with no clients still replace it, so the push of 60 becomes
// the base although no client saw it.
TEST(WsApiPush, PushWithoutClientsKeepsTheBaseCurrent) {
    Server s;
    s.client(1, {kFaders});
    s.push({card(50)});
    s.sent(1);
    s.h.disconnect(1);
    s.push({card(60)});  // while nobody listens
    EXPECT_EQ(s.h.last_pushed()["1"]["_percent"], 60.0);
    s.client(1, {kFaders});
    s.push({card(50)});  // back to the level of the last push a client saw
    // Against the base of 60, returning to 50 changes the three level keys.
    EXPECT_EQ(keys_of_update(s.sent(1), "1"),
              (std::vector<std::string>{"_percent", "_volume", "fader"}));
}

// With the server slot empty the push still reports success and leaves the slot empty.
TEST(WsApiPush, WithoutARunningServerNothingHappens) {
    AppWsApi api;
    EXPECT_TRUE(push_snapshot(api, PushSnapshot{{card(50)}}).has_value());
    EXPECT_FALSE(api.server.with_locked([](const auto& server) { return server.has_value(); }));
}

// One client whose queue cannot deliver does not stop the update reaching the other client.
TEST(WsApiPush, ClosedQueueLosesOnlyItsOwnUpdate) {
    Server s;
    s.client(1, {kFaders});
    s.client(2, {kFaders});
    {
        // Client 1's connection is gone but its handle is still registered.
        auto queue = OutgoingQueue::make(nullptr);
        s.h.with_client(1, [&](ClientHandle& h) { h.tx = queue.sender; });
    }
    s.push({card(50)});
    EXPECT_EQ(keys_of_update(s.sent(2), "1"), kAllKeys);
}

// Returns the numbers of flagged cards, counted from 1 in snapshot order; with no card flagged the
// list is empty.
TEST(WsApiPush, JustConnectedCardsInCardOrder) {
    EXPECT_EQ(just_connected_cards({joined(card(1)), card(1), joined(card(1))}),
              (std::vector<std::uint32_t>{1, 3}));
    EXPECT_TRUE(just_connected_cards({card(1)}).empty());
}

}  // namespace
}  // namespace tavori_core::ws_api
