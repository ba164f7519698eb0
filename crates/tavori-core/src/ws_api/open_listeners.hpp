#pragma once
// The listening sockets of one server that are still open. A restart on the
// same port waits for them: Linux refuses a second bind while the old socket
// still listens, address reuse or not.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "tavori_core/ws_api.hpp"

namespace tavori_core::ws_api {

class OpenListeners {
  public:
    void opened();
    void closed();
    // True when every listener closed within `limit`.
    bool wait_all_closed(std::chrono::milliseconds limit);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t open_ = 0;
};

// One listening socket's place among the open ones, given up once: when its
// accept loop closes it, or at the latest when the last holder lets go.
class ListenerSeat {
  public:
    explicit ListenerSeat(std::shared_ptr<OpenListeners> listeners);
    ListenerSeat(const ListenerSeat&) = delete;
    ListenerSeat& operator=(const ListenerSeat&) = delete;
    ~ListenerSeat() { release(); }
    void release();

  private:
    std::shared_ptr<OpenListeners> listeners_;
    std::atomic<bool> held_{true};
};

}  // namespace tavori_core::ws_api
