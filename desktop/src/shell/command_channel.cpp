#include "command_channel.hpp"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "app_origin.hpp"
#include "bridge.hpp"
#include "main_loop.hpp"

namespace velantrix_tavori_lib::shell {
namespace {

// What an answer needs to reach the page: the message's script context and its
// reply, both released on the main thread once the answer was given.
struct PendingReply {
    GObjectPtr<JSCContext> context;
    ScriptReplyPtr reply;

    void give(const std::string& text) const {
        const GObjectPtr<JSCValue> value(jsc_value_new_string(context.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply.get(), value.get());
    }
};

}  // namespace

CommandChannel::CommandChannel(App& app, const InvokeHandler& invoke, MainView main_view)
    : app_(app),
      invoke_(invoke),
      main_view_(std::move(main_view)),
      secret_(bridge::new_secret()),
      main_thread_(std::this_thread::get_id()) {}

GObjectPtr<WebKitUserContentManager> CommandChannel::create_user_content() {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    const std::string handler(bridge::kHandlerName);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content.get(), handler.c_str(), nullptr);
    g_signal_connect(content.get(), ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(on_message), this);
    // The command channel exists only in the top frame of the app's own pages.
    const auto allow = std::string(app_origin::kOrigin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    const auto source = bridge::page_script(secret_);
    const UserScriptPtr script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
    return content;
}

gboolean CommandChannel::on_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<CommandChannel*>(self)->handle_message(message, reply);
    return TRUE;
}

Responder CommandChannel::responder_for(JSCValue* message, WebKitScriptMessageReply* reply) {
    webkit_script_message_reply_ref(reply);
    auto pending = std::make_shared<PendingReply>(
        GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))),
        ScriptReplyPtr(reply));
    return Responder([this, pending = std::move(pending)](Answer answer) mutable {
        // The posted work takes the only reference, so the reply is released
        // where it is given: on the main thread.
        auto give = [pending = std::move(pending), text = bridge::encode_answer(answer)] {
            pending->give(text);
        };
        // Tasks answer from other threads; the reply goes back on the main thread.
        if (std::this_thread::get_id() == main_thread_)
            give();
        else
            main_loop::post(std::move(give));
    });
}

bool CommandChannel::from_app_page() const {
    auto* view = main_view_();
    const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    return page != nullptr && app_origin::contains(page);
}

void CommandChannel::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    auto responder = responder_for(message, reply);
    std::expected<bridge::Call, std::string> call = std::unexpected(std::string(bridge::kRefused));
    if (jsc_value_is_string(message) && from_app_page()) {
        const TextPtr text(jsc_value_to_string(message));
        call = bridge::decode_call(text.get(), secret_);
    }
    if (!call) {
        responder.reject(std::move(call.error()));
        return;
    }
    Invoke invoke{std::move(call->command), std::move(call->args), std::move(responder)};
    if (!invoke_ || !invoke_(app_, invoke))
        invoke.responder.reject(fmt::format("Command {} not found", invoke.command));
}

}  // namespace velantrix_tavori_lib::shell
