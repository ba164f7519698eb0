#include "tavori_core/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "tavori_core/http.hpp"

namespace {

namespace thread = tavori_core::thread;

std::string this_thread_name() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

std::size_t this_thread_stack() {
    pthread_attr_t attributes;
    std::size_t bytes = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    pthread_attr_getstacksize(&attributes, &bytes);
    pthread_attr_destroy(&attributes);
    return bytes;
}

// Tells which thread destroyed it.
struct EndsOn {
    std::shared_ptr<std::promise<std::thread::id>> ended;
    ~EndsOn() {
        if (ended) ended->set_value(std::this_thread::get_id());
    }
    EndsOn(std::shared_ptr<std::promise<std::thread::id>> p) : ended(std::move(p)) {}
    EndsOn(EndsOn&& other) noexcept : ended(std::move(other.ended)) {}
};

TEST(StartDetached, RunsTheBodyOnANamedThreadThatEndsWhatItHolds) {
    std::promise<std::string> named;
    auto ended = std::make_shared<std::promise<std::thread::id>>();
    auto ended_on = ended->get_future();
    const auto started = thread::start_detached(
        {.name = "a-name-longer-than-fifteen-bytes"},
        [&named, holder = EndsOn(ended)] { named.set_value(this_thread_name()); });
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(named.get_future().get(), "a-name-longer-t");
    EXPECT_NE(ended_on.get(), std::this_thread::get_id());
}

int this_thread_detach_state() {
    pthread_attr_t attributes;
    int state = -1;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return state;
    pthread_attr_getdetachstate(&attributes, &state);
    pthread_attr_destroy(&attributes);
    return state;
}

std::size_t thread_count() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

// An odd stack size that nothing else in the process maps, so that its mappings
// can be told apart from malloc's arenas and the other threads' stacks.
constexpr std::size_t kBurstStack = 4 * 1024 * 1024 + 12 * 1024;
// The part of a stack below it that is not mapped writable: the guard pages.
constexpr std::size_t kMaxGuardBytes = 64 * 1024;

// Writable mappings of the burst's stack size in /proc/self/maps: the burst's
// stacks still mapped, whether their threads run, wait to be joined or sit in
// the system's cache of stacks for reuse.
std::size_t burst_stacks_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::size_t count = 0;
    while (std::getline(maps, line)) {
        unsigned long start = 0, end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) != 3) continue;
        const std::size_t bytes = end - start;
        if (std::string_view(permissions).starts_with("rw") && bytes <= kBurstStack &&
            bytes + kMaxGuardBytes > kBurstStack)
            ++count;
    }
    return count;
}

// Starts `count` detached threads that end at once; true when they have all
// ended within 10 s.
bool burst_of_detached(int count) {
    const auto threads_before = thread_count();
    for (int i = 0; i < count; ++i)
        if (!thread::start_detached({.name = "", .stack_bytes = kBurstStack}, [] {})) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (thread_count() > threads_before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return thread_count() <= threads_before;
}

// Nobody joins a detached thread, so one left joinable would keep its stack
// mapped for the life of the process. The stacks are counted by their mappings,
// not by the address space in use, which malloc's arenas (64 MiB each, opened
// as threads first allocate) make grow by chance.
TEST(StartDetached, TheThreadIsDetachedAndLeavesNoStackBehind) {
    std::promise<int> state;
    ASSERT_TRUE(
        thread::start_detached({}, [&state] { state.set_value(this_thread_detach_state()); }));
    EXPECT_EQ(state.get_future().get(), PTHREAD_CREATE_DETACHED);

    constexpr int kThreads = 100;
    const std::size_t mapped_before = burst_stacks_mapped();
    ASSERT_TRUE(burst_of_detached(kThreads));
    // The system keeps up to 40 MiB of ended threads' stacks for reuse (nine of
    // these), and a few more for a moment while their threads finish exiting;
    // threads left joinable would keep all of theirs.
    EXPECT_LT(burst_stacks_mapped(), mapped_before + kThreads / 2);
}

// A thread that used OpenSSL and ends while the process exits (a server stopped
// a moment before) must still free its OpenSSL state: the leak check at exit
// (in the sanitizer build) ends the process with another code when it did not.
// The pause, registered before OpenSSL's first use, runs after any exit handler
// OpenSSL registers, and lets the thread end there.
void end_while_a_thread_that_hashed_ends() {
    std::atexit([] { usleep(200'000); });
    std::promise<void> hashed;
    const auto started = thread::start_detached({}, [&hashed] {
        const std::uint8_t bytes[] = {'a', 'b', 'c'};
        (void)tavori_core::http::sha256_hex(bytes);
        hashed.set_value();
        usleep(50'000);
    });
    if (!started) std::_Exit(2);
    hashed.get_future().wait();
    std::exit(0);
}

TEST(StartDetachedDeathTest, AThreadEndingAsTheProcessExitsLeavesNoOpenSslStateBehind) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(end_while_a_thread_that_hashed_ends(), testing::ExitedWithCode(0), "");
}

TEST(RunJoined, ReturnsAfterTheBodyOnTheStackAskedFor) {
    constexpr std::size_t kStack = 8 * 1024 * 1024;
    std::size_t seen_stack = 0;
    std::thread::id ran_on;
    const auto ran = thread::run_joined({.name = "", .stack_bytes = kStack}, [&] {
        seen_stack = this_thread_stack();
        ran_on = std::this_thread::get_id();
    });
    ASSERT_TRUE(ran.has_value());
    EXPECT_GE(seen_stack, kStack);
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

// A stack no system accepts: no thread starts, nothing runs, the system's text comes back.
TEST(StartThread, RefusedGivesTheSystemsTextAndRunsNothing) {
    std::atomic<int> runs{0};
    const std::string invalid = std::system_category().message(EINVAL);
    const auto detached = thread::start_detached({.name = "", .stack_bytes = 1}, [&] { ++runs; });
    const auto joined = thread::run_joined({.name = "", .stack_bytes = 1}, [&] { ++runs; });
    EXPECT_EQ(detached, std::unexpected(invalid));
    EXPECT_EQ(joined, std::unexpected(invalid));
    EXPECT_EQ(runs.load(), 0);
}

}  // namespace
