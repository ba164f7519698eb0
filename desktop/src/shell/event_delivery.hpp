#pragma once
// Events to the page: emitted from any thread, encoded on the caller's thread,
// carried to the main loop in the order they were emitted, and handed to each
// view's page as a function argument, never spliced into script text.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gobject_ptr.hpp"
#include "remote_event_queue.hpp"
#include "velantrix_tavori_lib/shell/responder.hpp"

namespace velantrix_tavori_lib::shell {

class EventDelivery {
  public:
    // The views that get events, read on the main thread at delivery.
    using Views = std::function<std::vector<WebKitWebView*>()>;

    explicit EventDelivery(Views views) : views_(std::move(views)) {}

    // Callable from any thread; it never waits for the window.
    void emit(std::string_view name, const Value& payload);

    // An event of a remote-control server: through the bounded queue, and handed
    // to the page only while fewer than kRemoteEventsInFlight of them wait for
    // the page to take them, so a flood cannot pile up calls in the web process.
    void emit_remote(std::string_view name, const Value& payload);

  private:
    // Main thread only: hands waiting remote events to the page.
    void pump_remote();
    static void on_remote_delivered(GObject* source, GAsyncResult* result, gpointer self);
    void deliver(const std::string& name, const std::string& payload) const;

    Views views_;
    RemoteEventQueue remote_;
    std::size_t remote_in_flight_ = 0;  // main thread only
};

}  // namespace velantrix_tavori_lib::shell
