#pragma once
// The server's side of the WebSocket opening handshake, on any request path.
// No Origin check, no subprotocol, no extension and no header of our own
// (no "Server"): the answer carries only what the protocol needs.
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <chrono>
#include <optional>
#include <string>

namespace tavori_core::ws_api {

// From the accept to the sent answer; bytes received do not renew it.
inline constexpr std::chrono::seconds kHandshakeLimit{10};

using UpgradeRequest = boost::beast::http::request<boost::beast::http::empty_body>;

// The "101 Switching Protocols" answer, or nothing when the request is not a
// valid WebSocket upgrade.
std::optional<std::string> handshake_answer(const UpgradeRequest& request);

}  // namespace tavori_core::ws_api
