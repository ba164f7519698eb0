// Readers of the page's card snapshot: both forms, strict counts, times.
#include <gtest/gtest.h>

#include <limits>

#include "tavori_core/ws_api/push.hpp"

namespace tavori_core::ws_api {
namespace {

using json::Json;

// A valid object-form player is placed first in the broken snapshots. The case's faulty record
// then sits second, which checks that later list entries are read just as strictly.
constexpr const char* kPlayer =
    R"({"name":"Kitchen","volume":56.5,"on":true,"sel":2,"favorites":10,"zone":"Kitchen"})";

// The object form ignores unknown keys such as "other" and accepts a negative volume.
TEST(PushSnapshotReader, ReadsObjectAndArrayForms) {
    const auto object = PushSnapshot::from_json(Json::parse(
        R"({"players":[{"name":"A","justConnected":true,"volume":-5,"on":false,"sel":0,)"
        R"("favorites":3,"zone":"Z","take":{"label":"L","artist":"R","elapsedMs":1234.5,)"
        R"("durationMs":60000},"other":1}]})"));
    ASSERT_TRUE(object.has_value()) << object.error();
    ASSERT_EQ(object->players.size(), 1u);
    const PushPlayer& a = object->players[0];
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(a.volume, -5.0);
    EXPECT_TRUE(a.just_connected);
    EXPECT_EQ(a.favorites, 3u);
    ASSERT_TRUE(a.take.has_value());
    EXPECT_EQ(a.take->label, "L");
    EXPECT_EQ(a.take->artist, "R");
    // 1234.5 ms rounds up to 1235.
    EXPECT_EQ(a.take->elapsed_ms, 1235u);
    EXPECT_EQ(a.take->duration_ms, 60000u);

    // The array form nests a one-element snapshot array around the player list. Each player is
    // eight positional values in the order name, volume, a flag, on, sel, favorites, zone and
    // take, and the take is four values: label, artist, elapsed, duration.
    const auto array = PushSnapshot::from_json(
        Json::parse(R"([[["B",50,false,true,1,2,"Y",["l","r",-3,7]]]])"));
    ASSERT_TRUE(array.has_value()) << array.error();
    const PushPlayer& b = array->players.at(0);
    EXPECT_EQ(b.name, "B");
    EXPECT_TRUE(b.on);
    EXPECT_EQ(b.sel, 1u);
    EXPECT_EQ(b.zone, "Y");
    ASSERT_TRUE(b.take.has_value());
    // A negative elapsed time of -3 clamps to 0 instead of failing the read.
    EXPECT_EQ(b.take->elapsed_ms, 0u);
    EXPECT_EQ(b.take->duration_ms, 7u);
}

// An absent take and a "take":null both read as no take.
TEST(PushSnapshotReader, NullOrAbsentTakeMeansNone) {
    for (const char* take : {"", R"(,"take":null)"}) {
        SCOPED_TRACE(take);
        const auto read = PushSnapshot::from_json(Json::parse(
            std::string(R"({"players":[{"name":"A","volume":1,"on":true,"sel":0,"favorites":0,)"
                        R"("zone":"Z")") +
            take + "}]}"));
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_FALSE(read->players.at(0).take.has_value());
        // justConnected is optional and defaults to false when it is missing.
        EXPECT_FALSE(read->players.at(0).just_connected);
    }
}

// A read reports only its first error, and the text names no position. The second player's missing
// zone reads just "missing field `zone`".
TEST(PushSnapshotReader, RefusesBrokenRecordsWithTheReadersTexts) {
    struct Case {
        const char* name;
        std::string json;
        std::string error;
    };
    const std::string player = kPlayer;
    // Appends one record, built from the given key-value text, after kPlayer.
    const auto with = [&](std::string_view key_value) {
        return std::string(R"({"players":[)") + player + ",{" + std::string(key_value) + "}]}";
    };
    const Case cases[] = {
        {.name = "not a record", .json = "5",
         .error = "invalid type: integer `5`, expected struct PushSnapshot"},
        {.name = "no players", .json = "{}", .error = "missing field `players`"},
        {.name = "players not a list", .json = R"({"players":{}})",
         .error = "invalid type: map, expected a sequence"},
        {.name = "empty array form", .json = "[]",
         .error = "invalid length 0, expected struct PushSnapshot with 1 element"},
        {.name = "long array form", .json = "[[],1]",
         .error = "invalid length 2, expected fewer elements in array"},
        {.name = "player not a record", .json = R"({"players":["x"]})",
         .error = "invalid type: string \"x\", expected struct PushPlayer"},
        {.name = "second player lacks zone",
         .json = with(R"("name":"B","volume":1,"on":true,"sel":0,"favorites":0)"),
         .error = "missing field `zone`"},
        {.name = "first missing field in field order", .json = with(R"("sel":0)"),
         .error = "missing field `name`"},
        {.name = "player array of 7",
         .json = R"({"players":[["B",50,false,true,1,2,"Y"]]})",
         .error = "invalid length 7, expected struct PushPlayer with 8 elements"},
        {.name = "fractional sel",
         .json = with(R"("name":"B","volume":1,"on":true,"sel":1.0,"favorites":0,"zone":"Z")"),
         .error = "invalid type: floating point `1.0`, expected u32"},
        {.name = "negative favorites",
         .json = with(R"("name":"B","volume":1,"on":true,"sel":0,"favorites":-1,"zone":"Z")"),
         .error = "invalid value: integer `-1`, expected u32"},
        {.name = "favorites past 32 bits",
         .json = with(
             R"("name":"B","volume":1,"on":true,"sel":0,"favorites":4294967296,"zone":"Z")"),
         .error = "invalid value: integer `4294967296`, expected u32"},
        {.name = "volume as text",
         .json = with(R"("name":"B","volume":"1","on":true,"sel":0,"favorites":0,"zone":"Z")"),
         .error = "invalid type: string \"1\", expected f64"},
        {.name = "take as text",
         .json = with(
             R"("name":"B","volume":1,"on":true,"sel":0,"favorites":0,"zone":"Z","take":"t")"),
         .error = "invalid type: string \"t\", expected struct PushTake"},
        {.name = "take without duration",
         .json = with(R"("name":"B","volume":1,"on":true,"sel":0,"favorites":0,"zone":"Z",)"
                      R"("take":{"label":"l","artist":"a","elapsedMs":1})"),
         .error = "missing field `durationMs`"},
        {.name = "take array of 3",
         .json = with(R"("name":"B","volume":1,"on":true,"sel":0,"favorites":0,"zone":"Z",)"
                      R"("take":["l","a",1])"),
         .error = "invalid length 3, expected struct PushTake with 4 elements"},
    };
    // Each case must fail, and the whole error text is compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = PushSnapshot::from_json(Json::parse(c.json));
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), c.error);
    }
}

// Rounding is half away from zero, so 0.5 becomes 1 and 1234.4999 becomes 1234. Negative inputs,
// including -0.5, clamp to 0 rather than rounding to -1.
TEST(PushSnapshotReader, MillisecondsRoundHalfAwayFromZeroAndSaturate) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    // 1.8446744073709552e19 is the double nearest 2^64, one past the largest uint64. It saturates
    // to max, as do 1e300 and infinity.
    const std::pair<double, std::uint64_t> cases[] = {
        {1234.5, 1235}, {1234.4999, 1234}, {0.5, 1},       {0.49, 0},
        {-3.0, 0},      {-0.5, 0},         {0.0, 0},       {1.8446744073709552e19, max},
        {1e300, max},   {std::numeric_limits<double>::infinity(), max},
    };
    for (const auto& [ms, expected] : cases) EXPECT_EQ(saturating_milliseconds(ms), expected) << ms;
}

}  // namespace
}  // namespace tavori_core::ws_api
