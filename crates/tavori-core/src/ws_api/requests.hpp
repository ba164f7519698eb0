#pragma once
// The request layer: every Text frame a registered client sends is handed here,
// on the connection's own thread, one at a time in arrival order. It answers by
// putting texts on the client's queue.
#include <cstdint>
#include <memory>
#include <string_view>

#include "tavori_core/ws_api.hpp"

namespace tavori_core::ws_api {

struct Inner;

void handle_incoming(const EmitCallback& emit, const std::shared_ptr<Inner>& inner,
                     std::uint32_t client_id, std::string_view text);

}  // namespace tavori_core::ws_api
