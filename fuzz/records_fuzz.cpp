// Feeds arbitrary JSON to the typed record readers behind the page's command
// arguments and the settings sections: each must give a value or its error text,
// never crash, convert silently out of range, or throw.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tavori_core/feedback.hpp"
#include "tavori_core/json.hpp"
#include "tavori_core/udp.hpp"
#include "tavori_core/ws_api.hpp"
#include "tavori_core/ws_api/push.hpp"
#include "tavori_players/players.hpp"
#include "tavori_sonos/device.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = tavori_core::json::parse_limited(text, 64);
    if (!value) return 0;
    (void)tavori_players::PlayerCfg::list_from_json(*value);
    (void)tavori_sonos::device::PlayMode::from_json(*value);
    (void)tavori_core::udp::Settings::from_json(*value);
    (void)tavori_core::ws_api::read_settings(*value);
    (void)tavori_core::ws_api::PushSnapshot::from_json(*value);
    (void)tavori_core::feedback::FeedbackPayload::from_json(*value);
    return 0;
}
