#include "main_loop.hpp"

#include <glib.h>

#include <deque>
#include <mutex>

namespace velantrix_tavori_lib::shell::main_loop {
namespace {

// One queue and at most one pending idle source: GLib alone does not promise
// that separate sources of one priority run in the order they were added.
struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    bool scheduled = false;
};

Queue& queue() {
    // Lives for the process, so threads that post at exit never meet a destroyed queue.
    static Queue* q = new Queue;
    return *q;
}

gboolean drain(gpointer) {
    auto& q = queue();
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(q.mutex);
            if (q.work.empty()) {
                q.scheduled = false;
                return G_SOURCE_REMOVE;
            }
            next = std::move(q.work.front());
            q.work.pop_front();
        }
        next();
    }
}

}  // namespace

void post(std::function<void()> work) {
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    q.work.push_back(std::move(work));
    if (!q.scheduled) {
        q.scheduled = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
    }
}

}  // namespace velantrix_tavori_lib::shell::main_loop
