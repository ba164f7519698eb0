/*
 * Answers a WebSocket opening handshake: is_valid_upgrade screens the request, accept_key derives
 * the Sec-WebSocket-Accept value from the client's key, and handshake_answer joins them into the
 * raw 101 response text. It gives nothing when either step fails.
 */
#include "ws_api/handshake.hpp"

#include <openssl/evp.h>

#include <array>
#include <boost/beast/websocket/rfc6455.hpp>
#include <span>
#include <string_view>

#include "tavori_core/text.hpp"

namespace tavori_core::ws_api {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// Base64 of the client's 16-byte nonce.
constexpr std::size_t kKeyLength = 24;

// Takes SHA-1 over the key followed by the protocol's fixed GUID and base64-encodes it; a failed
// digest yields nothing, and the handshake is then refused.
std::optional<std::string> accept_key(std::string_view key) {
    const std::string input = std::string(key) + std::string(kAcceptGuid);
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1)
        return std::nullopt;
    return text::base64(std::span<const std::uint8_t>(digest.data(), length));
}

bool is_valid_upgrade(const UpgradeRequest& request) {
    return boost::beast::websocket::is_upgrade(request) &&
           request[http::field::sec_websocket_version] == "13" &&
           request[http::field::sec_websocket_key].size() == kKeyLength;
}

}  // namespace

std::optional<std::string> handshake_answer(const UpgradeRequest& request) {
    if (!is_valid_upgrade(request)) return std::nullopt;
    const auto key = request[http::field::sec_websocket_key];
    const auto accept = accept_key(std::string_view(key.data(), key.size()));
    if (!accept) return std::nullopt;
    return "HTTP/1.1 101 Switching Protocols\r\n"
           "Upgrade: websocket\r\n"
           "Connection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           *accept + "\r\n\r\n";
}

}  // namespace tavori_core::ws_api
