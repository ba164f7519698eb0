#pragma once
// A value and the lock that guards it, in one object: the value is reached only
// inside `with_locked`, so no reader or writer can forget the lock. The function
// gets the value by reference and may not hand a reference back out (the result
// would outlive the lock). std::mutex has no poisoned state: a holder that fails
// leaves no mark, so there is no recovery branch.
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

namespace tavori_core {

template <typename T>
class MutexProtected {
  public:
    MutexProtected() = default;
    template <typename... Args>
    explicit MutexProtected(std::in_place_t, Args&&... args)
        : value_(std::forward<Args>(args)...) {}
    MutexProtected(const MutexProtected&) = delete;
    MutexProtected& operator=(const MutexProtected&) = delete;

    // Calls `fn(value)` with the lock held and returns what it returns.
    template <typename Fn>
    decltype(auto) with_locked(Fn&& fn) {
        static_assert(!std::is_reference_v<std::invoke_result_t<Fn, T&>>,
                      "a reference into the value must not outlive the lock");
        std::lock_guard lock(mutex_);
        return std::invoke(std::forward<Fn>(fn), value_);
    }

    template <typename Fn>
    decltype(auto) with_locked(Fn&& fn) const {
        static_assert(!std::is_reference_v<std::invoke_result_t<Fn, const T&>>,
                      "a reference into the value must not outlive the lock");
        std::lock_guard lock(mutex_);
        return std::invoke(std::forward<Fn>(fn), value_);
    }

  private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace tavori_core
