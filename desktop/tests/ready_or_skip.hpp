#pragma once
// What a window test does when its session, driver or window is not ready (an
// object with unavailable() and tool_missing()): it skips only when a tool it
// drives the program with is not installed, and not even then under CI (CI=true),
// whose setup installs them all. Anything else, a program that exits or crashes at
// start included, fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace velantrix_tavori_test {

inline bool running_under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace velantrix_tavori_test

// Returns from the calling function (a test body, SetUp or a void helper) when the
// object is not ready, after skipping or failing the test.
#define REQUIRE_READY_OR_SKIP(object)                                                \
    do {                                                                             \
        if ((object).unavailable().empty()) break;                                   \
        if ((object).tool_missing() && !::velantrix_tavori_test::running_under_ci()) \
            GTEST_SKIP() << (object).unavailable();                                  \
        FAIL() << (object).unavailable();                                            \
    } while (false)
