#pragma once
// Events to the page: emitted from any thread, encoded on the caller's thread,
// carried to the main loop in the order they were emitted, and handed to each
// view's page as a function argument, never spliced into script text.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gobject_ptr.hpp"
#include "velantrix_tavori_lib/shell/responder.hpp"

namespace velantrix_tavori_lib::shell {

class EventDelivery {
  public:
    // The views that get events, read on the main thread at delivery.
    using Views = std::function<std::vector<WebKitWebView*>()>;

    explicit EventDelivery(Views views) : views_(std::move(views)) {}

    // Callable from any thread; it never waits for the window.
    void emit(std::string_view name, const Value& payload);

  private:
    void deliver(const std::string& name, const std::string& payload) const;

    Views views_;
};

}  // namespace velantrix_tavori_lib::shell
