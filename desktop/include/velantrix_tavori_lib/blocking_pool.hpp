#pragma once
// A pool of threads for blocking work that grows on demand: each job has an
// idle thread to take it, or a new thread is started, so a job never waits
// behind another one. Idle threads end after the pool's keep-alive.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace velantrix_tavori_lib::task_runtime {

class BlockingPool {
  public:
    explicit BlockingPool(std::chrono::milliseconds keep_alive) : keep_alive_(keep_alive) {}
    // Ends the idle threads at once and waits for the busy ones to finish their jobs.
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    void submit(std::function<void()> job);
    // Threads now alive, busy or idle.
    std::size_t threads();
    // Threads now waiting for a job.
    std::size_t idle_threads();

  private:
    void work();

    const std::chrono::milliseconds keep_alive_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> jobs_;
    std::size_t waiting_ = 0;
    std::size_t threads_ = 0;
    bool stopping_ = false;
};

}  // namespace velantrix_tavori_lib::task_runtime
