// The bounded queue of the remote-control servers' events to the page.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/remote_event_queue.hpp"

namespace velantrix_tavori_test {
namespace {

using velantrix_tavori_lib::shell::kDropWarningInterval;
using velantrix_tavori_lib::shell::kMaxWaitingRemoteEvents;
using velantrix_tavori_lib::shell::RemoteEventQueue;
using velantrix_tavori_lib::shell::replacement_key;
using Outcome = RemoteEventQueue::Outcome;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// A command has an empty replacement key, so a full queue can only drop it, never replace with it.
RemoteEventQueue::Event udp_command(std::uint32_t player) {
    return {.name = "udp-command",
            .payload = Json{{"action", "play"}, {"player", player}}.dump(),
            .replaces = ""};
}

// The replacement key is taken from replacement_key applied to this same payload.
RemoteEventQueue::Event fader_set(std::uint32_t player, std::string key, double value) {
    const Json payload = {{"key", key}, {"player", player}, {"value", value}};
    return {.name = "ws-api:set",
            .payload = payload.dump(),
            .replaces = replacement_key("ws-api:set", payload)};
}

// take() returns an empty optional once nothing is waiting, which ends the loop.
std::vector<std::string> drain(RemoteEventQueue& queue) {
    std::vector<std::string> payloads;
    while (auto event = queue.take()) payloads.push_back(event->payload);
    return payloads;
}

TEST(RemoteEventQueue, NeverHoldsMoreThanItsBound) {
    RemoteEventQueue queue;
    std::size_t queued = 0, dropped = 0;
    // Players cycle through 1 to 99. Once 256 events are waiting, each further command is dropped,
    // so 1000 pushes give 744 drops.
    for (std::uint32_t i = 0; i < 1000; ++i) {
        const auto pushed = queue.push(udp_command(i % 99 + 1));
        (pushed.outcome == Outcome::Queued ? queued : dropped) += 1;
        ASSERT_LE(queue.size(), kMaxWaitingRemoteEvents);
    }
    EXPECT_EQ(kMaxWaitingRemoteEvents, 256u);
    EXPECT_EQ(queued, kMaxWaitingRemoteEvents);
    EXPECT_EQ(dropped, 1000 - kMaxWaitingRemoteEvents);
    EXPECT_EQ(queue.dropped(), 1000 - kMaxWaitingRemoteEvents);
    // The oldest wait: the first 256 in order.
    const auto payloads = drain(queue);
    ASSERT_EQ(payloads.size(), kMaxWaitingRemoteEvents);
    EXPECT_EQ(payloads.front(), udp_command(1).payload);
    // The 256th push has i = 255, so its player is 255 % 99 + 1 = 58.
    EXPECT_EQ(payloads.back(), udp_command(255 % 99 + 1).payload);
}

TEST(RemoteEventQueue, WhenFullAFaderWriteReplacesTheWaitingOneOfItsPlayerAndKey) {
    RemoteEventQueue queue(4);
    EXPECT_EQ(queue.push(fader_set(2, "volume", 10)).outcome, Outcome::Queued);
    // Replacement happens only when the queue is full. With room left, a second write for the same
    // player and key is queued beside the first.
    EXPECT_EQ(queue.push(fader_set(2, "volume", 20)).outcome, Outcome::Queued);  // room left
    EXPECT_EQ(queue.push(udp_command(1)).outcome, Outcome::Queued);
    EXPECT_EQ(queue.push(fader_set(3, "volume", 30)).outcome, Outcome::Queued);
    const struct {
        std::string_view name;
        RemoteEventQueue::Event event;
        Outcome outcome;
    } cases[] = {
        {.name = "same player and key", .event = fader_set(2, "volume", 50),
         .outcome = Outcome::Replaced},
        {.name = "another player", .event = fader_set(4, "volume", 50),
         .outcome = Outcome::Dropped},
        {.name = "another key", .event = fader_set(3, "on", 1), .outcome = Outcome::Dropped},
        {.name = "a command", .event = udp_command(1), .outcome = Outcome::Dropped},
        {.name = "the other player", .event = fader_set(3, "volume", 60),
         .outcome = Outcome::Replaced},
    };
    // Every push here meets a full queue, so the size stays 4. A matching write replaces; anything
    // else is dropped and counted. The three drops are the other player, the other key and the
    // command.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(queue.push(c.event).outcome, c.outcome);
        EXPECT_EQ(queue.size(), 4u);
    }
    EXPECT_EQ(queue.dropped(), 3u);
    // The newest waiting write of player 2 takes the new value, in its place, so
    // the value written last is delivered last.
    EXPECT_EQ(drain(queue), (std::vector<std::string>{
                                fader_set(2, "volume", 10).payload,
                                fader_set(2, "volume", 50).payload, udp_command(1).payload,
                                fader_set(3, "volume", 60).payload}));
}

TEST(RemoteEventQueue, AFullQueueOfOneFadersWritesDeliversTheLastValueLast) {
    RemoteEventQueue queue;
    for (std::uint32_t volume = 1; volume <= kMaxWaitingRemoteEvents; ++volume)
        ASSERT_EQ(queue.push(fader_set(1, "volume", volume)).outcome, Outcome::Queued);
    // The 257th write finds the queue full and replaces the newest waiting write for player 1. So
    // 0 takes the place of 256 at the end.
    EXPECT_EQ(queue.push(fader_set(1, "volume", 0)).outcome, Outcome::Replaced);
    const auto payloads = drain(queue);
    ASSERT_EQ(payloads.size(), kMaxWaitingRemoteEvents);
    EXPECT_EQ(payloads.back(), fader_set(1, "volume", 0).payload);
}

TEST(RemoteEventQueue, DropsAreReportedOnceASecondWithTheirCount) {
    // With a bound of one, the first push fills the queue and every later push is dropped.
    RemoteEventQueue queue(1);
    const auto start = RemoteEventQueue::Clock::now();
    queue.push(udp_command(1), start);
    const struct {
        std::string_view name;
        RemoteEventQueue::Clock::duration at;
        std::optional<std::uint64_t> report;
    } drops[] = {
        {.name = "the first drop", .at = 0ms, .report = 1},
        {.name = "soon after", .at = 300ms, .report = std::nullopt},
        {.name = "still within the second", .at = 999ms, .report = std::nullopt},
        {.name = "a second later", .at = kDropWarningInterval, .report = 3},
        {.name = "the next second", .at = kDropWarningInterval + 500ms, .report = std::nullopt},
        {.name = "two seconds later", .at = 2 * kDropWarningInterval, .report = 2},
    };
    // The first drop is reported at once; after that, a report comes only once the interval has
    // passed since the last one, carrying the drops since then. So 0 ms reports 1; the drops at
    // 300 ms, 999 ms and one interval report 3 together; the drops at 1.5 and 2 intervals report
    // 2.
    for (const auto& d : drops) {
        SCOPED_TRACE(d.name);
        const auto pushed = queue.push(udp_command(2), start + d.at);
        EXPECT_EQ(pushed.outcome, Outcome::Dropped);
        EXPECT_EQ(pushed.report_drops, d.report);
    }
    EXPECT_EQ(queue.dropped(), 6u);
}

TEST(RemoteEventQueue, WakesItsReaderOnlyAfterItRanEmpty) {
    RemoteEventQueue queue;
    // Only a push into a queue whose reader has found it empty asks for a wake; this queue starts
    // that way.
    EXPECT_TRUE(queue.push(udp_command(1)).wake);
    EXPECT_FALSE(queue.push(udp_command(2)).wake);
    ASSERT_TRUE(queue.take());
    EXPECT_FALSE(queue.push(udp_command(3)).wake);  // the reader has not run empty
    EXPECT_EQ(drain(queue).size(), 2u);
    // The last take() in drain found the queue empty, so the next push wakes the reader again.
    EXPECT_TRUE(queue.push(udp_command(4)).wake);
}

// The key is the player number, a space, then the key's JSON text. Other events, payloads without
// a player and non-objects give an empty key, which means no replacement.
TEST(RemoteEventQueue, ReplacementKeyIsThePlayerAndKeyOfAFaderWrite) {
    const struct {
        std::string_view name;
        std::string event;
        Json payload;
        std::string key;
    } cases[] = {
        {.name = "a fader write", .event = "ws-api:set",
         .payload = {{"key", "volume"}, {"player", 2}, {"value", 50.0}}, .key = R"(2 "volume")"},
        {.name = "another key", .event = "ws-api:set",
         .payload = {{"key", "on"}, {"player", 2}, {"value", true}}, .key = R"(2 "on")"},
        {.name = "a UDP command", .event = "udp-command",
         .payload = {{"action", "play"}, {"player", 2}}, .key = ""},
        {.name = "no player", .event = "ws-api:set", .payload = {{"key", "on"}}, .key = ""},
        {.name = "not an object", .event = "ws-api:set", .payload = Json::array(), .key = ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replacement_key(c.event, c.payload), c.key);
    }
}

TEST(RemoteEventQueue, HoldsItsBoundWhileThreadsPushAndOneTakes) {
    RemoteEventQueue queue;
    constexpr int kThreads = 4;
    constexpr int kEach = 20000;
    std::atomic<int> writers_left = kThreads;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                queue.push(i % 2 ? udp_command(static_cast<std::uint32_t>(t + 1))
                                 : fader_set(static_cast<std::uint32_t>(t + 1), "volume", i));
            --writers_left;
        });
    std::size_t most = 0;
    std::uint64_t taken = 0;
    for (;;) {
        // writers_left is read before draining. The pass that sees zero still drains everything
        // the writers pushed before they finished.
        const bool done = writers_left == 0;
        most = std::max(most, queue.size());
        while (queue.take()) ++taken;
        if (done) break;
    }
    for (auto& w : writers) w.join();
    EXPECT_LE(most, kMaxWaitingRemoteEvents);
    // Replaced writes count as neither taken nor dropped, so the sum is at most the 80000 pushes
    // rather than equal to them.
    EXPECT_LE(taken + queue.dropped(), static_cast<std::uint64_t>(kThreads * kEach));
    EXPECT_GT(taken, 0u);
}

}  // namespace
}  // namespace velantrix_tavori_test
