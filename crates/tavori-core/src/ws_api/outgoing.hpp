#pragma once
// A connection's queue of outgoing texts. Any thread may push (replies come
// from the connection's own thread, change pushes from the main thread); the
// connection takes them on its server's thread, woken through the
// callback given at creation. Each text is one complete JSON text.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavori_core::ws_api {

// A client that stops reading lets its queue grow; past either bound it is
// dropped instead of growing our memory without end. A client that reads
// never comes near them: its requests are not taken while its queue holds
// more than half of either bound (a reply holding the whole fader tree is
// large), so only pushes can add to a high queue.
inline constexpr std::size_t kMaxQueuedTexts = 1024;
inline constexpr std::size_t kMaxQueuedBytes = std::size_t{4} << 20;
inline constexpr std::size_t kHighQueuedTexts = kMaxQueuedTexts / 2;
inline constexpr std::size_t kHighQueuedBytes = kMaxQueuedBytes / 2;

namespace detail {
struct OutgoingState;
struct SenderEnd;
}  // namespace detail

// The sending end; copies share it. When the last copy goes, the receiver
// learns that nothing more can come.
class OutgoingSender {
  public:
    OutgoingSender() = default;
    // True when the text was queued. False when the connection is gone, or when
    // the queue is full: the connection is then told to drop its client.
    bool push(std::string text) const;

  private:
    friend struct OutgoingQueue;
    std::shared_ptr<detail::SenderEnd> end_;
};

// The receiving end, held by the connection's task.
class OutgoingReceiver {
  public:
    OutgoingReceiver() = default;
    OutgoingReceiver(OutgoingReceiver&&) noexcept = default;
    OutgoingReceiver& operator=(OutgoingReceiver&&) noexcept;
    // Closes the queue: later pushes answer false.
    ~OutgoingReceiver();

    std::optional<std::string> take();
    // No text can come any more: the queue is empty and every sender is gone.
    bool exhausted() const;
    // A push found the queue full.
    bool overflowed() const;
    // More than half of either bound is queued: the client's requests wait.
    bool high() const;

  private:
    friend struct OutgoingQueue;
    std::shared_ptr<detail::OutgoingState> state_;
};

struct OutgoingQueue {
    OutgoingSender sender;
    OutgoingReceiver receiver;

    // `wake` is called from the pushing thread, with no lock held, when the
    // queue turns non-empty, when it overflows and when the last sender goes.
    static OutgoingQueue make(std::function<void()> wake);
};

}  // namespace tavori_core::ws_api
