// Feeds arbitrary text to the control API as a client's request (after an
// accepted "auth", so writes run too) and as the page's card snapshot, which
// is then pushed to a subscribed client.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "tavori_core/log.hpp"
#include "tavori_core/ws_api.hpp"
#include "tavori_core/ws_api/push.hpp"
#include "ws_api/inner.hpp"
#include "ws_api/outgoing.hpp"
#include "ws_api/requests.hpp"

namespace {

namespace ws_api = tavori_core::ws_api;

constexpr std::uint32_t kClient = 1;
constexpr std::string_view kAuth = R"({"method":"auth","token":"t"})";

// A server state with one authenticated client subscribed to every fader.
struct Server {
    ws_api::AppWsApi api;
    std::shared_ptr<ws_api::Inner> inner = std::make_shared<ws_api::Inner>("t", 0.0);
    ws_api::EmitCallback emit = std::make_shared<const ws_api::EmitFunction>(
        [](std::string_view, const nlohmann::json&) {});
    ws_api::OutgoingReceiver queue;

    Server() {
        auto outgoing = ws_api::OutgoingQueue::make(nullptr);
        queue = std::move(outgoing.receiver);
        ws_api::ClientHandle client;
        client.tx = std::move(outgoing.sender);
        client.subscriptions = {"/audio/mixers/0/faders"};
        inner->clients.with_locked(
            [&](ws_api::Clients& clients) { clients[kClient] = std::move(client); });
        api.server.with_locked([&](std::optional<ws_api::RunningServer>& server) {
            server = ws_api::RunningServer{.inner = inner, .runtime = nullptr};
        });
        ws_api::handle_incoming(emit, inner, kClient, kAuth);
    }

    void drain() {
        while (queue.take()) {
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        tavori_core::log::get(ws_api::kLogTarget).set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;
    static Server server;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ws_api::handle_incoming(server.emit, server.inner, kClient, text);
    if (const auto value = tavori_core::json::parse_limited(text)) {
        if (auto snapshot = ws_api::PushSnapshot::from_json(*value))
            (void)ws_api::push_snapshot(server.api, std::move(*snapshot));
    }
    server.drain();
    return 0;
}
