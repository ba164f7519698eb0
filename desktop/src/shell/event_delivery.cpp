/*
 * Sends events to every open view's page by calling kDeliverBody with the name and payload as
 * arguments. Plain events are encoded on the caller's thread and posted to the main loop in emit
 * order. Remote events go through a bounded queue and are pumped only while fewer than eight calls
 * are outstanding; each completion frees a slot and pumps again. Events whose names are not valid
 * UTF-8 are dropped.
 */
#include "event_delivery.hpp"

#include "bridge.hpp"
#include "main_loop.hpp"
#include "tavori_core/log.hpp"

namespace velantrix_tavori_lib::shell {
namespace {

// Remote events handed to the page and not yet taken by it, at most.
constexpr std::size_t kRemoteEventsInFlight = 8;
constexpr std::string_view kLogTarget = "velantrix_tavori_lib";

void finish_delivery(GObject* source, GAsyncResult* result) {
    GError* error = nullptr;
    // A failed delivery is dropped: the event is lost.
    const GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(source), result, &error));
    // Holding the error and the returned value only frees them; nothing else is done with either.
    const ErrorPtr failure(error);
}

void on_delivered(GObject* source, GAsyncResult* result, gpointer) {
    finish_delivery(source, result);
}

void deliver_to(WebKitWebView* view, const std::string& name, const std::string& payload,
                GAsyncReadyCallback done, gpointer user_data) {
    GVariantDict arguments;
    // The stack dictionary is initialised empty here, and g_variant_dict_end below finishes it.
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "name", g_variant_new_string(name.c_str()));
    g_variant_dict_insert_value(&arguments, "payload", g_variant_new_string(payload.c_str()));
    const std::string body(bridge::kDeliverBody);
    // The dictionary's end gives a floating value, and the call only reads it
    // (it neither sinks nor takes it): ours to sink and release.
    const VariantPtr values(g_variant_ref_sink(g_variant_dict_end(&arguments)));
    webkit_web_view_call_async_javascript_function(view, body.c_str(),
                                                   static_cast<gssize>(body.size()), values.get(),
                                                   nullptr, nullptr, nullptr, done, user_data);
}

}  // namespace

void EventDelivery::emit(std::string_view name, const Value& payload) {
    // Encoded here, on the caller's thread: the value is not shared further.
    auto text = bridge::encode_payload(payload);
    main_loop::post(
        [this, name = std::string(name), text = std::move(text)] { deliver(name, text); });
}

void EventDelivery::emit_remote(std::string_view name, const Value& payload) {
    RemoteEventQueue::Event event{.name = std::string(name),
                                  .payload = bridge::encode_payload(payload),
                                  .replaces = replacement_key(name, payload)};
    // The push result says whether drops must be logged and whether a pump must be posted to the
    // main loop.
    const auto pushed = remote_.push(std::move(event));
    if (pushed.report_drops)
        tavori_core::log::get(kLogTarget)
            .warn("{} remote events to the page dropped: {} were waiting", *pushed.report_drops,
                  kMaxWaitingRemoteEvents);
    if (pushed.wake) main_loop::post([this] { pump_remote(); });
}

void EventDelivery::pump_remote() {
    while (remote_in_flight_ < kRemoteEventsInFlight) {
        auto next = remote_.take();
        if (!next) return;
        // g_variant_new_string needs valid UTF-8, so an event with a bad name is skipped without
        // taking a slot.
        if (!g_utf8_validate(next->name.c_str(), static_cast<gssize>(next->name.size()), nullptr))
            continue;
        // Each view costs one slot, and the limit is checked once per event. With three views and
        // seven calls in flight, one more event brings the count to ten.
        for (auto* view : views_()) {
            ++remote_in_flight_;
            deliver_to(view, next->name, next->payload, on_remote_delivered, this);
        }
    }
}

void EventDelivery::on_remote_delivered(GObject* source, GAsyncResult* result, gpointer self) {
    finish_delivery(source, result);
    auto& delivery = *static_cast<EventDelivery*>(self);
    // The finished call frees its slot, and the pump then refills up to the limit.
    --delivery.remote_in_flight_;
    delivery.pump_remote();
}

void EventDelivery::deliver(const std::string& name, const std::string& payload) const {
    // The name must be valid UTF-8 for g_variant_new_string. The payload already is, since
    // encode_payload replaces invalid bytes.
    if (!g_utf8_validate(name.c_str(), static_cast<gssize>(name.size()), nullptr)) return;
    for (auto* view : views_()) deliver_to(view, name, payload, on_delivered, nullptr);
}

}  // namespace velantrix_tavori_lib::shell
