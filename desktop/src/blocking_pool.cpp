#include "velantrix_tavori_lib/blocking_pool.hpp"

#include <cstdio>
#include <cstdlib>

#include "tavori_core/thread.hpp"

namespace velantrix_tavori_lib::task_runtime {

BlockingPool::~BlockingPool() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    available_.notify_all();
    ended_.wait(lock, [&] { return threads_ == 0; });
}

void BlockingPool::submit(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (waiting_ >= jobs_.size()) {
        available_.notify_one();
        return;
    }
    ++threads_;
    // A job without a thread would never run: that ends the process.
    if (!tavori_core::thread::start_detached({}, [this] { work(); })) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

std::size_t BlockingPool::threads() {
    std::lock_guard lock(mutex_);
    return threads_;
}

std::size_t BlockingPool::idle_threads() {
    std::lock_guard lock(mutex_);
    return waiting_;
}

void BlockingPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (jobs_.empty()) {
            ++waiting_;
            // A job queued as the keep-alive runs out is still taken: the wait
            // looks at the queue once more before it reports a time-out.
            const bool woken =
                available_.wait_for(lock, keep_alive_, [&] { return !jobs_.empty() || stopping_; });
            --waiting_;
            if (!woken || jobs_.empty()) {
                --threads_;
                ended_.notify_all();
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

}  // namespace velantrix_tavori_lib::task_runtime
