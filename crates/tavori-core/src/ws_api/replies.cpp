/*
 * Builds replies and queues them. reply_text assembles the reply object from the request and the
 * outcome, and compact renders it. queue_for_client then pushes the text onto the client's tx
 * queue under the clients lock, and does nothing when the client is no longer registered.
 */
#include "ws_api/replies.hpp"

#include <utility>

#include "ws_api/inner.hpp"

namespace tavori_core::ws_api {

using json::Json;

std::string compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string reply_text(Request request, const Outcome& outcome) {
    Json reply = Json::object();
    reply["method"] = std::move(request.method);
    reply["msgID"] = std::move(request.msg_id);
    // When an error is set, the reply carries only the error, and any payload in the outcome is
    // left out.
    reply["success"] = !outcome.error.has_value();
    if (!request.path.empty()) reply["path"] = std::move(request.path);
    if (outcome.error) {
        reply["error"] = {{"code", outcome.error->code}, {"message", outcome.error->message}};
    } else if (outcome.payload) {
        reply["payload"] = *outcome.payload;
    }
    return compact(reply);
}

void queue_for_client(Inner& inner, std::uint32_t client_id, std::string text) {
    inner.clients.with_locked([&](Clients& clients) {
        const auto client = clients.find(client_id);
        if (client != clients.end()) client->second.tx.push(std::move(text));
    });
}

void send_reply(Inner& inner, std::uint32_t client_id, Request request, const Outcome& outcome) {
    queue_for_client(inner, client_id, reply_text(std::move(request), outcome));
}

}  // namespace tavori_core::ws_api
