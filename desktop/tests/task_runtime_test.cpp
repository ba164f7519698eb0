// The blocking pool on its own, with keep-alives short or long enough that no
// test waits for the real one: a job never waits behind a busy one, idle
// threads are reused, they end once idle for their keep-alive, and a job
// queued as an idle thread's keep-alive runs out still runs.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "tavori_testing/threads.hpp"
#include "velantrix_tavori_lib/blocking_pool.hpp"

namespace velantrix_tavori_lib::task_runtime {
namespace {

using namespace std::chrono_literals;
using tavori_testing::eventually;

// Submits a job after `delay` and waits (at most 10 s) for it to have run.
bool ran(BlockingPool& pool, std::chrono::microseconds delay = 0us) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    std::this_thread::sleep_for(delay);
    pool.submit([done] { done->set_value(); });
    return future.wait_for(10s) == std::future_status::ready;
}

// Jobs that stay busy until the gate opens.
struct Gate {
    std::promise<void> opener;
    std::shared_future<void> opened = opener.get_future().share();
    std::function<void()> job() const {
        return [opened = opened] { opened.wait(); };
    }
    void open() { opener.set_value(); }
};

TEST(BlockingPool, AJobNeverWaitsBehindABusyOneAndIdleThreadsAreReused) {
    BlockingPool pool(10min);
    Gate gate;
    pool.submit(gate.job());
    const bool second_ran = ran(pool);
    gate.open();
    EXPECT_TRUE(second_ran);
    EXPECT_EQ(pool.threads(), 2u);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(eventually([&] { return pool.idle_threads() == 2; }, 10s));
        ASSERT_TRUE(ran(pool));
    }
    EXPECT_EQ(pool.threads(), 2u);
}

TEST(BlockingPool, IdleThreadsEndAfterTheirKeepAlive) {
    BlockingPool pool(20ms);
    Gate gate;
    for (int i = 0; i < 3; ++i) pool.submit(gate.job());
    EXPECT_EQ(pool.threads(), 3u);
    gate.open();
    EXPECT_TRUE(eventually([&] { return pool.threads() == 0; }, 10s)) << pool.threads();
    // The next job starts a thread again.
    EXPECT_TRUE(ran(pool));
}

TEST(BlockingPool, AJobQueuedAsAnIdleThreadEndsStillRuns) {
    // Each round submits at about the moment the one idle thread's keep-alive
    // runs out, a little earlier or later each time.
    constexpr auto kKeepAlive = 2ms;
    BlockingPool pool(kKeepAlive);
    for (int round = 0; round < 400; ++round) {
        ASSERT_TRUE(ran(pool)) << "round " << round;
        const auto delay = std::chrono::microseconds(kKeepAlive) - 200us + round % 40 * 10us;
        ASSERT_TRUE(ran(pool, delay)) << "round " << round;
    }
}

}  // namespace
}  // namespace velantrix_tavori_lib::task_runtime
