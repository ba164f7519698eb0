#include "velantrix_tavori_lib/task_runtime.hpp"

#include <algorithm>
#include <thread>

#include "velantrix_tavori_lib/blocking_pool.hpp"

namespace velantrix_tavori_lib::task_runtime {
namespace {

BlockingPool& blocking_pool() {
    // Never destroyed: a job may still run while the process exits.
    static auto* pool = new BlockingPool(kKeepAlive);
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
