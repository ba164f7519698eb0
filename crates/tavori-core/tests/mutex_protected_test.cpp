/*
 * Checks MutexProtected: with_locked runs a function on the guarded value, hands back that
 * function's result and keeps its changes, also works on a const object, and lets only one such
 * function run at a time across threads.
 */
#include "tavori_core/mutex_protected.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using tavori_core::MutexProtected;

TEST(MutexProtected, GivesTheFunctionsResultAndKeepsItsChanges) {
    // in_place forwards 1 and "first" to the vector's constructor, giving one element, so pushing
    // another yields size 2.
    MutexProtected<std::vector<std::string>> names(std::in_place, 1, "first");
    const std::size_t size = names.with_locked([](auto& v) {
        v.push_back("second");
        return v.size();
    });
    EXPECT_EQ(size, 2u);
    // The const reference checks that with_locked can be called on a const object, here with
    // lambdas that only read.
    const auto& read_only = names;
    EXPECT_EQ(read_only.with_locked([](const auto& v) { return v.back(); }), "second");
    names.with_locked([](auto& v) { v.clear(); });
    EXPECT_TRUE(read_only.with_locked([](const auto& v) { return v.empty(); }));
}

// Each step reads, gives way to the other threads, then writes: without the
// lock held over the whole function, steps overwrite each other.
TEST(MutexProtected, OneFunctionAtATime) {
    constexpr int kThreads = 4;
    constexpr int kSteps = 500;
    MutexProtected<int> count;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kSteps; ++i)
                count.with_locked([](int& n) {
                    const int seen = n;
                    std::this_thread::yield();
                    n = seen + 1;
                });
        });
    for (auto& thread : threads) thread.join();
    // 4 threads × 500 steps = 2000; any update lost between a read and its write would leave
    // fewer.
    EXPECT_EQ(count.with_locked([](int n) { return n; }), kThreads * kSteps);
}

}  // namespace
