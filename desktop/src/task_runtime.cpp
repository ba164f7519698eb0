#include "velantrix_tavori_lib/task_runtime.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace velantrix_tavori_lib::task_runtime {
namespace {

// Each queued job has a waiting thread to take it, or a new thread is started:
// a job never waits behind another one.
class BlockingPool {
  public:
    void submit(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (waiting_ >= jobs_.size()) {
            available_.notify_one();
            return;
        }
        ++threads_;
        try {
            std::thread([this] { work(); }).detach();
        } catch (const std::system_error&) {
            std::fputs("failed to spawn thread\n", stderr);
            std::abort();
        }
    }

    std::size_t threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

  private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (jobs_.empty()) {
                ++waiting_;
                const bool woken =
                    available_.wait_for(lock, kKeepAlive, [&] { return !jobs_.empty(); });
                --waiting_;
                if (!woken) {
                    --threads_;
                    return;
                }
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::function<void()>> jobs_;
    std::size_t waiting_ = 0;
    std::size_t threads_ = 0;
};

BlockingPool& blocking_pool() {
    static auto* pool = new BlockingPool();
    return *pool;
}

}  // namespace

asio::thread_pool& workers() {
    static auto* pool = new asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));
    return *pool;
}

void run_blocking(std::function<void()> job) {
    blocking_pool().submit(std::move(job));
}

std::size_t blocking_threads() {
    return blocking_pool().threads();
}

}  // namespace velantrix_tavori_lib::task_runtime
