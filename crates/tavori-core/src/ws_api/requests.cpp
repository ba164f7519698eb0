#include "ws_api/requests.hpp"

namespace tavori_core::ws_api {

void handle_incoming(const EmitCallback&, const std::shared_ptr<Inner>&, std::uint32_t,
                     std::string_view) {}

}  // namespace tavori_core::ws_api
