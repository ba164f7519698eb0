#include "ws_api/outgoing.hpp"

#include <deque>
#include <mutex>
#include <utility>

namespace tavori_core::ws_api {
namespace detail {

struct OutgoingState {
    std::mutex mutex;
    std::deque<std::string> texts;
    std::size_t bytes = 0;
    bool receiver_gone = false;
    bool senders_gone = false;
    bool overflowed = false;
    std::function<void()> wake;

    void wake_receiver() {
        std::function<void()> callback;
        {
            std::lock_guard lock(mutex);
            if (receiver_gone) return;
            callback = wake;
        }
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
        {
            std::lock_guard lock(state->mutex);
            state->senders_gone = true;
        }
        state->wake_receiver();
    }
};

}  // namespace detail

namespace {

enum class PushResult { QueuedFirst, Queued, Refused, Overflowed };

PushResult append(detail::OutgoingState& state, std::string&& text) {
    std::lock_guard lock(state.mutex);
    if (state.receiver_gone || state.overflowed) return PushResult::Refused;
    if (state.texts.size() >= kMaxQueuedTexts || state.bytes + text.size() > kMaxQueuedBytes) {
        state.overflowed = true;
        return PushResult::Overflowed;
    }
    const bool first = state.texts.empty();
    state.bytes += text.size();
    state.texts.push_back(std::move(text));
    return first ? PushResult::QueuedFirst : PushResult::Queued;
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
            state.wake_receiver();
            return false;
        case PushResult::Refused:
            return false;
    }
    return false;
}

OutgoingReceiver& OutgoingReceiver::operator=(OutgoingReceiver&& other) noexcept {
    if (this != &other) {
        OutgoingReceiver closing(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

OutgoingReceiver::~OutgoingReceiver() {
    if (!state_) return;
    std::deque<std::string> dropped;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    state_->wake = nullptr;
    dropped.swap(state_->texts);
    state_->bytes = 0;
}

std::optional<std::string> OutgoingReceiver::take() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    if (state_->texts.empty()) return std::nullopt;
    std::string text = std::move(state_->texts.front());
    state_->texts.pop_front();
    state_->bytes -= text.size();
    return text;
}

bool OutgoingReceiver::exhausted() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->senders_gone && state_->texts.empty();
}

bool OutgoingReceiver::overflowed() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->overflowed;
}

bool OutgoingReceiver::high() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->texts.size() > kHighQueuedTexts || state_->bytes > kHighQueuedBytes;
}

OutgoingQueue OutgoingQueue::make(std::function<void()> wake) {
    auto state = std::make_shared<detail::OutgoingState>();
    state->wake = std::move(wake);
    OutgoingQueue queue;
    queue.sender.end_ = std::make_shared<detail::SenderEnd>(state);
    queue.receiver.state_ = std::move(state);
    return queue;
}

}  // namespace tavori_core::ws_api
