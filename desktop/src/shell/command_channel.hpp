#pragma once
// The page's command channel: the script message handler each view's content
// manager gets, the page script with this launch's secret, and each message
// decoded, checked and handed to the application's invoke handler with the
// responder that carries its one answer back to the page on the main thread.
#include <functional>
#include <string>
#include <thread>

#include "gobject_ptr.hpp"
#include "velantrix_tavori_lib/shell.hpp"

namespace velantrix_tavori_lib::shell {

class CommandChannel {
  public:
    // The main view, or nullptr once its window is gone.
    using MainView = std::function<WebKitWebView*()>;

    // Made on the main thread, where every answer is given.
    CommandChannel(App& app, const InvokeHandler& invoke, MainView main_view);
    CommandChannel(const CommandChannel&) = delete;
    CommandChannel& operator=(const CommandChannel&) = delete;

    // A content manager with the handler and the script for the top frame of the
    // app's own pages; a view created with it talks to this channel.
    GObjectPtr<WebKitUserContentManager> create_user_content();

  private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    void handle_message(JSCValue* message, WebKitScriptMessageReply* reply);
    Responder responder_for(JSCValue* message, WebKitScriptMessageReply* reply);
    bool from_app_page() const;

    App& app_;
    const InvokeHandler& invoke_;
    MainView main_view_;
    std::string secret_;
    std::thread::id main_thread_;
};

}  // namespace velantrix_tavori_lib::shell
