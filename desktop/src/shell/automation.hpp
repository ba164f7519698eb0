#pragma once
// Automation for WebKitWebDriver, on the program's --automation flag only: the
// context allows it, each session learns the product's name and version, and a
// session's request for a view gets the main view (the app opens no other).
#include <functional>

#include "gobject_ptr.hpp"
#include "velantrix_tavori_lib/manifest.hpp"

namespace velantrix_tavori_lib::shell {

class Automation {
  public:
    using MainView = std::function<WebKitWebView*()>;

    Automation(const manifest::PackageInfo& package, MainView main_view)
        : package_(package), main_view_(std::move(main_view)) {}
    Automation(const Automation&) = delete;
    Automation& operator=(const Automation&) = delete;

    void allow_on(WebKitWebContext* context);

  private:
    static void on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_view(WebKitAutomationSession*, gpointer self);

    const manifest::PackageInfo& package_;
    MainView main_view_;
};

}  // namespace velantrix_tavori_lib::shell
