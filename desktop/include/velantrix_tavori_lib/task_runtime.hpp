#pragma once
// The asynchronous task runtime of the commands that answer later: a pool of
// worker threads running coroutine tasks, and a pool for blocking work that
// grows on demand, so a call that waits on a dead player holds up only itself.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace velantrix_tavori_lib::task_runtime {

namespace asio = boost::asio;

// The runtime's workers, created on first use and kept for the process.
asio::thread_pool& workers();

// Runs `job` on a thread of the blocking pool: an idle thread when there is
// one, else a new one. Idle threads end after `kKeepAlive`.
inline constexpr std::chrono::seconds kKeepAlive{10};
void run_blocking(std::function<void()> job);

// Threads of the blocking pool now alive (for tests and benchmarks).
std::size_t blocking_threads();

}  // namespace velantrix_tavori_lib::task_runtime
