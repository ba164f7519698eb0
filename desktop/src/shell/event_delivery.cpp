#include "event_delivery.hpp"

#include "bridge.hpp"
#include "main_loop.hpp"

namespace velantrix_tavori_lib::shell {
namespace {

void on_delivered(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    // A failed delivery is dropped: the event is lost.
    const GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(source), result, &error));
    const ErrorPtr failure(error);
}

void deliver_to(WebKitWebView* view, const std::string& name, const std::string& payload) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "name", g_variant_new_string(name.c_str()));
    g_variant_dict_insert_value(&arguments, "payload", g_variant_new_string(payload.c_str()));
    const std::string body(bridge::kDeliverBody);
    // The dictionary's end gives a floating value that the call takes over.
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), g_variant_dict_end(&arguments),
        nullptr, nullptr, nullptr, on_delivered, nullptr);
}

}  // namespace

void EventDelivery::emit(std::string_view name, const Value& payload) {
    // Encoded here, on the caller's thread: the value is not shared further.
    auto text = bridge::encode_payload(payload);
    main_loop::post(
        [this, name = std::string(name), text = std::move(text)] { deliver(name, text); });
}

void EventDelivery::deliver(const std::string& name, const std::string& payload) const {
    if (!g_utf8_validate(name.c_str(), static_cast<gssize>(name.size()), nullptr)) return;
    for (auto* view : views_()) deliver_to(view, name, payload);
}

}  // namespace velantrix_tavori_lib::shell
