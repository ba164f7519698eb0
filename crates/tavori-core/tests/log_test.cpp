/*
 * Checks that get hands out one logger per target name, and that a LogCapture, while it lives,
 * records each info or warn line with its level, target and formatted text, but not a debug line.
 */
#include "tavori_core/log.hpp"

#include <gtest/gtest.h>

#include "tavori_testing/log_capture.hpp"

namespace tavori_core::log {
namespace {

TEST(Log, OneLoggerPerTargetWritingInfoAndWarnToEverySink) {
    // Asking for the same target twice yields the same object, so a logger is found by its name
    // rather than made anew on each call.
    EXPECT_EQ(&get("tavori_core::log_test"), &get("tavori_core::log_test"));
    EXPECT_NE(&get("tavori_core::log_test"), &get("tavori_core::other"));

    tavori_testing::LogCapture capture;
    get("tavori_core::log_test").info("polling '{}' @ {}", "Kitchen", "127.0.0.1");
    get("tavori_core::other").warn("refused");
    get("tavori_core::log_test").debug("below the level");

    const auto lines = capture.lines();
    // Two lines, not three: the debug call is dropped before it reaches the capture.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(capture.has(spdlog::level::info, "tavori_core::log_test",
                            "polling 'Kitchen' @ 127.0.0.1"));
    EXPECT_TRUE(capture.has(spdlog::level::warn, "tavori_core::other", "refused"));
    // of filters by target, so only the warn line counts here and the info line from the other
    // target does not.
    EXPECT_EQ(capture.of("tavori_core::other").size(), 1u);
}

TEST(Log, CaptureSeesOnlyLinesWrittenWhileItLives) {
    get("tavori_core::log_test").warn("before");
    std::vector<tavori_testing::LogLine> seen;
    {
        tavori_testing::LogCapture capture;
        get("tavori_core::log_test").warn("during");
        seen = capture.lines();
    }
    // seen was copied while the capture lived, so the earlier "before" line is absent from it.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, "during");
}

}  // namespace
}  // namespace tavori_core::log
