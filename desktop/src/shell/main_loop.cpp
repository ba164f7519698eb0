#include "main_loop.hpp"

#include <glib.h>

#include <deque>
#include <optional>

#include "tavori_core/mutex_protected.hpp"

namespace velantrix_tavori_lib::shell::main_loop {
namespace {

// One queue and at most one pending idle source: GLib alone does not promise
// that separate sources of one priority run in the order they were added.
struct Pending {
    std::deque<std::function<void()>> work;
    bool scheduled = false;
};
using Queue = tavori_core::MutexProtected<Pending>;

Queue& queue() {
    // Lives for the process, so threads that post at exit never meet a destroyed queue.
    static Queue* q = new Queue;
    return *q;
}

// The next piece of work; none (and no source scheduled any more) when the queue is empty.
std::optional<std::function<void()>> take_next() {
    return queue().with_locked([](Pending& q) -> std::optional<std::function<void()>> {
        if (q.work.empty()) {
            q.scheduled = false;
            return std::nullopt;
        }
        auto next = std::move(q.work.front());
        q.work.pop_front();
        return next;
    });
}

gboolean drain(gpointer) {
    while (auto next = take_next()) (*next)();
    return G_SOURCE_REMOVE;
}

}  // namespace

void post(std::function<void()> work) {
    queue().with_locked([&](Pending& q) {
        q.work.push_back(std::move(work));
        if (!q.scheduled) {
            q.scheduled = true;
            g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
        }
    });
}

}  // namespace velantrix_tavori_lib::shell::main_loop
