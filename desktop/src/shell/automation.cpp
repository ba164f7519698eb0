/*
 * Turns on WebDriver automation for a web context. Each session that starts is told the product
 * name and version, and each of its requests for a new view gets the main view. The Automation
 * object is the user data of both signals, so it must outlive the context and every session.
 */
#include "automation.hpp"

namespace velantrix_tavori_lib::shell {

void Automation::allow_on(WebKitWebContext* context) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_started), this);
}

void Automation::on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    const auto& package = static_cast<Automation*>(self)->package_;
    const ApplicationInfoPtr info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), package.product_name.c_str());
    const auto& v = package.version;
    // The version parts are widened to the guint64 that the WebKit setter takes.
    webkit_application_info_set_version(info.get(), static_cast<guint64>(v.major),
                                        static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_view), self);
}

WebKitWebView* Automation::on_view(WebKitAutomationSession*, gpointer self) {
    // This forwards whatever main_view_ returns, which can be nullptr once the main window is
    // gone.
    return static_cast<Automation*>(self)->main_view_();
}

}  // namespace velantrix_tavori_lib::shell
