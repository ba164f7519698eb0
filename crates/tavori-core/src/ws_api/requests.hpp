#pragma once
// The request layer: every Text frame a registered client sends is handed here,
// on the connection's own thread, one at a time in arrival order. It answers by
// putting texts on the client's queue.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "tavori_core/json.hpp"

#include "tavori_core/ws_api.hpp"

namespace tavori_core::ws_api {

struct Inner;

// A Text frame read as a request; nothing for text that is not JSON.
std::optional<json::Json> read_request(std::string_view text);

// An "auth" that will be refused although a token is configured: its answer
// is paced (per peer, and over all peers together). With no token configured,
// none is.
bool is_refused_auth(const Inner& inner, const json::Json& message);

// Answers one request read by `read_request`.
void handle_request(const EmitCallback& emit, const std::shared_ptr<Inner>& inner,
                    std::uint32_t client_id, const json::Json& message);

// The configured token and a client's, compared in a time that does not
// depend on where they differ.
bool token_matches(std::string_view configured, std::string_view given);

// `read_request`, then `handle_request` when the text was JSON.
void handle_incoming(const EmitCallback& emit, const std::shared_ptr<Inner>& inner,
                     std::uint32_t client_id, std::string_view text);

}  // namespace tavori_core::ws_api
