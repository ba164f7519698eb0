// The request layer of the control API: one JSON request per Text frame, one
// reply per request, dispatched by method name.
#include "ws_api/requests.hpp"

#include <algorithm>
#include <array>

#include "tavori_core/log.hpp"
#include "tavori_core/text.hpp"
#include "ws_api/fader_path.hpp"
#include "ws_api/fader_scale.hpp"
#include "ws_api/fader_write.hpp"
#include "ws_api/general.hpp"
#include "ws_api/inner.hpp"
#include "ws_api/push_filter.hpp"
#include "ws_api/replies.hpp"

namespace tavori_core::ws_api {
namespace {

using json::Json;

// Requests nest only a few levels; deeper text is not served (it would only
// make the reply's echo of "msgID" recurse that deep).
constexpr std::size_t kMaxRequestNesting = 64;

spdlog::logger& logger() { return log::get(kLogTarget); }

// A key of the request, or its default when missing or of another type.
std::string text_member(const Json& message, const char* key) {
    if (!message.is_object()) return {};
    const auto member = message.find(key);
    if (member == message.end() || !member->is_string()) return {};
    return member->get<std::string>();
}

Json any_member(const Json& message, const char* key) {
    if (!message.is_object()) return nullptr;
    const auto member = message.find(key);
    return member == message.end() ? Json(nullptr) : *member;
}

struct Context {
    Inner& inner;
    std::uint32_t client_id;
    const Request& request;
    const Json& message;
    // The "ws-api:set" event a fader write hands to the page. It is emitted only
    // once the reply is queued, so the page's answer (an update pushed to this
    // client) can never reach the client before the reply to its own write.
    std::optional<Json> page_event{};
};

// Runs `change` on the asking client's handle when it is still registered.
template <typename Change>
bool with_client(Inner& inner, std::uint32_t client_id, Change&& change) {
    return inner.clients.with_locked([&](Clients& clients) {
        const auto client = clients.find(client_id);
        if (client == clients.end()) return false;
        change(client->second);
        return true;
    });
}

// A copy of a part of the served tree, under the tree lock.
template <typename Pick>
std::optional<Json> from_tree(Inner& inner, Pick&& pick) {
    return inner.tree.with_locked(
        [&](const SharedTree& tree) -> std::optional<Json> { return pick(*tree); });
}

std::optional<Json> member_copy(const Json& object, const std::string& key) {
    if (!object.is_object()) return std::nullopt;
    const auto member = object.find(key);
    if (member == object.end()) return std::nullopt;
    return *member;
}

Outcome found_or_invalid(std::optional<Json> value) {
    return value ? Outcome::success(std::move(*value)) : Outcome::failure(kInvalidPath);
}

Outcome get_general(Context& c) {
    const std::string& path = c.request.path;
    if (path == kGeneralPath) return Outcome::success(general_json(c.inner));
    return found_or_invalid(member_copy(general_json(c.inner), path.substr(kGeneralPrefix.size())));
}

Outcome handle_get(Context& c) {
    const std::string& path = c.request.path;
    if (path == kGeneralPath || path.starts_with(kGeneralPrefix))
        return get_general(c);
    if (trim_trailing_slashes(path) == kFadersPath)
        return Outcome::success(*from_tree(c.inner, [](const Json& tree) { return tree; }));
    if (const auto node = fader_node(path))
        return found_or_invalid(
            from_tree(c.inner, [&](const Json& tree) { return member_copy(tree, *node); }));
    if (const auto key_path = parse_fader_path(path)) {
        const std::string node = std::to_string(key_path->fader);
        const std::string key(key_path->key);
        return found_or_invalid(from_tree(c.inner, [&](const Json& tree) -> std::optional<Json> {
            const auto found = member_copy(tree, node);
            return found ? member_copy(*found, key) : std::nullopt;
        }));
    }
    logger().info("ws-api: client {} asked for an unknown path {}", c.client_id,
                  text::quoted(path));
    return Outcome::failure(kInvalidPath);
}

bool is_authenticated(Inner& inner, std::uint32_t client_id) {
    bool authenticated = false;
    with_client(inner, client_id, [&](ClientHandle& h) { authenticated = h.authenticated; });
    return authenticated;
}

// A fader write keeps the written level (to 0.1 dB) while the card's volume
// stays at the percent it mapped to, and opens this client's echo window.
void hold_level(Inner& inner, std::uint32_t client_id, std::uint32_t fader, double db,
                double percent) {
    inner.held.with_locked([&](HeldLevels& held) {
        held[fader] = HeldDb{.db = round_to_tenth(db), .percent = percent};
    });
    const auto now = Clock::now();
    with_client(inner, client_id, [&](ClientHandle& h) {
        drop_closed_echo_windows(h, now);
        h.set_times[fader] = now;
    });
}

Outcome handle_set(Context& c) {
    if (!is_authenticated(c.inner, c.client_id)) {
        logger().info("ws control api: set refused, client {} not authenticated", c.client_id);
        return Outcome::failure(kAuthenticationRequired);
    }
    Json payload = any_member(c.message, "payload");
    const auto key_path = parse_fader_path(c.request.path);
    if (!key_path) return Outcome::failure(kInvalidParams);
    auto write = map_fader_write(key_path->key, payload, c.inner);
    if (!write) return Outcome::failure(kInvalidParams);
    if (write->key == "volume")
        hold_level(c.inner, c.client_id, key_path->fader, payload.get<double>(),
                   write->value.get<double>());
    logger().info("ws-api: client {} set fader {} {} = {}", c.client_id, key_path->fader,
                  write->key, compact(write->value));
    c.page_event = Json{{"key", write->key},
                        {"player", key_path->fader},
                        {"value", std::move(write->value)}};
    return Outcome::success(std::move(payload));
}

Outcome handle_auth(Context& c) {
    const std::string token = text_member(c.message, "token");
    const bool accepted = token_matches(c.inner.token, token);
    if (accepted) with_client(c.inner, c.client_id, [](ClientHandle& h) { h.authenticated = true; });
    logger().info("ws control api: auth {} from client {}", accepted ? "accepted" : "refused",
                  c.client_id);
    return accepted ? Outcome::success() : Outcome::failure(kAuthenticationFailed);
}

// A subscribable fader path below "/audio/mixers/0/faders/": a node key of the
// current tree as written, optionally followed by one key of that node.
bool is_tree_path(Inner& inner, std::string_view rest) {
    const auto slash = rest.find('/');
    const std::string node(rest.substr(0, slash));
    if (node.empty()) return false;
    return inner.tree.with_locked([&](const SharedTree& tree) {
        const auto found = tree->find(node);
        if (found == tree->end()) return false;
        if (slash == std::string_view::npos) return true;
        return found->is_object() && found->contains(std::string(rest.substr(slash + 1)));
    });
}

bool is_subscribable(Inner& inner, std::string_view path) {
    if (path == kGeneralPath || path == kFadersPath) return true;
    if (const auto key = text::strip_prefix(path, kGeneralPrefix)) return is_general_key(*key);
    if (const auto rest = text::strip_prefix(path, kFaderPrefix)) return is_tree_path(inner, *rest);
    return false;
}

template <typename Change>
Outcome change_subscriptions(Context& c, Change&& change) {
    const std::string path(trim_trailing_slashes(c.request.path));
    if (path.empty() || !is_subscribable(c.inner, path)) {
        logger().info("ws-api: client {} tried to subscribe to unknown {}", c.client_id,
                      text::quoted(path));
        return Outcome::failure(kInvalidPath);
    }
    with_client(c.inner, c.client_id, [&](ClientHandle& h) { change(h.subscriptions, path); });
    return Outcome::success();
}

Outcome handle_subscribe(Context& c) {
    return change_subscriptions(c, [](std::vector<std::string>& subs, const std::string& path) {
        if (std::ranges::find(subs, path) == subs.end()) subs.push_back(path);
    });
}

Outcome handle_unsubscribe(Context& c) {
    return change_subscriptions(c, [](std::vector<std::string>& subs, const std::string& path) {
        std::erase(subs, path);
    });
}

struct Method {
    std::string_view name;
    Outcome (*handle)(Context&);
};

constexpr std::array<Method, 5> kMethods = {{
    {"get", handle_get},
    {"set", handle_set},
    {"auth", handle_auth},
    {"subscribe", handle_subscribe},
    {"unsubscribe", handle_unsubscribe},
}};

Outcome dispatch(Context& c) {
    for (const Method& method : kMethods)
        if (method.name == c.request.method) return method.handle(c);
    return Outcome::failure(kInvalidPath);
}

}  // namespace

bool token_matches(std::string_view configured, std::string_view given) {
    if (configured.empty()) return false;
    unsigned difference = configured.size() == given.size() ? 0u : 1u;
    for (std::size_t i = 0; i < configured.size(); ++i) {
        const auto theirs = i < given.size() ? given[i] : '\0';
        difference |= static_cast<unsigned char>(configured[i] ^ theirs);
    }
    return difference == 0;
}

std::optional<Json> read_request(std::string_view text) {
    return json::parse_limited(text, kMaxRequestNesting);
}

bool is_refused_auth(const Inner& inner, const Json& message) {
    return !inner.token.empty() && text_member(message, "method") == "auth" &&
           !token_matches(inner.token, text_member(message, "token"));
}

void handle_request(const EmitCallback& emit, const std::shared_ptr<Inner>& inner,
                    std::uint32_t client_id, const Json& message) {
    // The one copy of "msgID": it moves on into the reply.
    Request request{
        .method = text_member(message, "method"),
        .msg_id = any_member(message, "msgID"),
        .path = text_member(message, "path"),
    };
    Context context{.inner = *inner, .client_id = client_id, .request = request,
                    .message = message};
    auto outcome = dispatch(context);
    send_reply(*inner, client_id, std::move(request), outcome);
    if (context.page_event && emit && *emit) (*emit)("ws-api:set", *context.page_event);
}

void handle_incoming(const EmitCallback& emit, const std::shared_ptr<Inner>& inner,
                     std::uint32_t client_id, std::string_view text) {
    if (const auto message = read_request(text)) handle_request(emit, inner, client_id, *message);
}

}  // namespace tavori_core::ws_api
