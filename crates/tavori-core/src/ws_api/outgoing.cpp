/*
 * Implements a bounded queue of texts shared between any number of sender copies and one receiver.
 * One mutex guards the deque, its byte total, the flags and the wake callback; the callback is
 * fetched under the lock and run after it. A SenderEnd, shared by every copy of the sender, marks
 * the senders gone when the last copy drops. The receiver's destructor marks itself gone and
 * empties the queue, so pushes after it are refused.
 */
#include "ws_api/outgoing.hpp"

#include <deque>
#include <utility>

#include "tavori_core/mutex_protected.hpp"

namespace tavori_core::ws_api {
namespace detail {

struct OutgoingTexts {
    std::deque<std::string> texts;
    std::size_t bytes = 0;
    bool receiver_gone = false;
    bool senders_gone = false;
    // Sticky: once set, append refuses every later text.
    bool overflowed = false;
    std::function<void()> wake;
};

struct OutgoingState {
    MutexProtected<OutgoingTexts> texts;

    // The callback is called outside the lock, so it may itself reach the queue.
    void wake_receiver() {
        const auto callback = texts.with_locked([](const OutgoingTexts& q) {
            return q.receiver_gone ? std::function<void()>() : q.wake;
        });
        if (callback) callback();
    }
};

// Shared by the copies of one sender; its end tells the receiver.
struct SenderEnd {
    std::shared_ptr<OutgoingState> state;

    explicit SenderEnd(std::shared_ptr<OutgoingState> s) : state(std::move(s)) {}
    SenderEnd(const SenderEnd&) = delete;
    SenderEnd& operator=(const SenderEnd&) = delete;
    ~SenderEnd() {
        state->texts.with_locked([](detail::OutgoingTexts& q) { q.senders_gone = true; });
        state->wake_receiver();
    }
};

}  // namespace detail

namespace {

enum class PushResult { QueuedFirst, Queued, Refused, Overflowed };

PushResult append(detail::OutgoingState& state, std::string&& text) {
    return state.texts.with_locked([&](detail::OutgoingTexts& q) {
        if (q.receiver_gone || q.overflowed) return PushResult::Refused;
        // Either bound trips it: with 3 MiB queued, a 1.5 MiB text makes 4.5 MiB, above the 4 MiB
        // bound, so that text is not queued and the queue is marked overflowed.
        if (q.texts.size() >= kMaxQueuedTexts || q.bytes + text.size() > kMaxQueuedBytes) {
            q.overflowed = true;
            return PushResult::Overflowed;
        }
        // Only the push that finds the queue empty wakes the receiver; later pushes find it
        // already woken for the earlier text.
        const bool first = q.texts.empty();
        q.bytes += text.size();
        q.texts.push_back(std::move(text));
        return first ? PushResult::QueuedFirst : PushResult::Queued;
    });
}

}  // namespace

bool OutgoingSender::push(std::string text) const {
    if (!end_) return false;
    auto& state = *end_->state;
    switch (append(state, std::move(text))) {
        case PushResult::QueuedFirst:
            state.wake_receiver();
            return true;
        case PushResult::Queued:
            return true;
        case PushResult::Overflowed:
            // Waking on overflow lets the connection see overflowed() and drop its client.
            state.wake_receiver();
            return false;
        case PushResult::Refused:
            return false;
    }
    return false;
}

OutgoingReceiver& OutgoingReceiver::operator=(OutgoingReceiver&& other) noexcept {
    if (this != &other) {
        // The old state goes to a temporary whose destructor closes that queue.
        OutgoingReceiver closing(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

OutgoingReceiver::~OutgoingReceiver() {
    if (!state_) return;
    // The dropped texts are freed after the lock is let go.
    std::deque<std::string> dropped;
    state_->texts.with_locked([&](detail::OutgoingTexts& q) {
        q.receiver_gone = true;
        q.wake = nullptr;
        dropped.swap(q.texts);
        q.bytes = 0;
    });
}

std::optional<std::string> OutgoingReceiver::take() {
    if (!state_) return std::nullopt;
    return state_->texts.with_locked([](detail::OutgoingTexts& q) -> std::optional<std::string> {
        if (q.texts.empty()) return std::nullopt;
        std::string text = std::move(q.texts.front());
        q.texts.pop_front();
        // Keeps bytes equal to the sum of the queued text sizes, which append checks the bounds
        // against.
        q.bytes -= text.size();
        return text;
    });
}

bool OutgoingReceiver::exhausted() const {
    if (!state_) return true;
    return state_->texts.with_locked(
        [](const detail::OutgoingTexts& q) { return q.senders_gone && q.texts.empty(); });
}

bool OutgoingReceiver::overflowed() const {
    if (!state_) return false;
    return state_->texts.with_locked([](const detail::OutgoingTexts& q) { return q.overflowed; });
}

bool OutgoingReceiver::high() const {
    if (!state_) return false;
    return state_->texts.with_locked([](const detail::OutgoingTexts& q) {
        // Strictly more than half: exactly 512 texts is not high.
        return q.texts.size() > kHighQueuedTexts || q.bytes > kHighQueuedBytes;
    });
}

OutgoingQueue OutgoingQueue::make(std::function<void()> wake) {
    auto state = std::make_shared<detail::OutgoingState>();
    // The callback is stored before either end exists, so no push can find it unset.
    state->texts.with_locked([&](detail::OutgoingTexts& q) { q.wake = std::move(wake); });
    OutgoingQueue queue;
    queue.sender.end_ = std::make_shared<detail::SenderEnd>(state);
    queue.receiver.state_ = std::move(state);
    return queue;
}

}  // namespace tavori_core::ws_api
