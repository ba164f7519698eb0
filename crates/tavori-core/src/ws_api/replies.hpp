#pragma once
// Replies to control API requests: one compact JSON object per request, keys
// in byte order, queued on the asking client's outgoing queue.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavori_core/json.hpp"

namespace tavori_core::ws_api {

struct Inner;

// What every reply restates of its request.
struct Request {
    std::string method;
    json::Json msg_id;  // any JSON value; null when the request had none
    std::string path;   // as received; left out of the reply when empty
};

struct ReplyError {
    std::int64_t code;
    std::string_view message;
};

inline constexpr ReplyError kInvalidPath{1203, "invalid path"};
inline constexpr ReplyError kAuthenticationRequired{1280, "authentication required"};
inline constexpr ReplyError kAuthenticationFailed{1281, "authentication failed"};
inline constexpr ReplyError kInvalidParams{-32602, "invalid params"};

// How a request ended: a payload on success when the method has one, or an error.
struct Outcome {
    std::optional<json::Json> payload;
    std::optional<ReplyError> error;

    static Outcome success() { return {}; }
    static Outcome success(json::Json payload) { return {std::move(payload), std::nullopt}; }
    static Outcome failure(ReplyError error) { return {std::nullopt, error}; }
};

// The reply's text. The request's "msgID" moves into it: a request may echo
// one as large as the message bound, which is not copied again.
std::string reply_text(Request request, const Outcome& outcome);

// Queues the reply for the client; dropped when it is gone or its queue is closed.
void send_reply(Inner& inner, std::uint32_t client_id, Request request, const Outcome& outcome);

// Queues a text for a registered client, under the clients lock.
void queue_for_client(Inner& inner, std::uint32_t client_id, std::string text);

// Compact JSON text; invalid UTF-8 is replaced rather than thrown on.
std::string compact(const json::Json& value);

}  // namespace tavori_core::ws_api
