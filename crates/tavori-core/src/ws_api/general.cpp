/*
 * Builds the API's general status object from fixed constants, the build version, the machine's
 * hardware serial, the count of registered clients and the seconds since inner.started_at.
 * is_general_key tells whether a key belongs to this object.
 */
#include "ws_api/general.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "tavori_core/machine_info.hpp"
#include "tavori_core/version.hpp"
#include "ws_api/inner.hpp"

namespace tavori_core::ws_api {
namespace {

constexpr std::string_view kApiVersion = "1.0.0";
constexpr int kSystemFrequencyHz = 48000;

// Holds the same keys, in the same order, that general_json writes.
constexpr std::array<std::string_view, 7> kGeneralKeys = {
    "_activewebsockets", "_api_version", "_firmware_version", "_hardwareserial",
    "_maxwebsockets",    "_systemfrequency", "_uptime",
};

std::size_t registered_clients(Inner& inner) {
    // Holds the clients lock only long enough to take the count, so the number may change as soon
    // as the lock is released.
    return inner.clients.with_locked([](const Clients& clients) { return clients.size(); });
}

}  // namespace

json::Json general_json(Inner& inner) {
    const auto uptime =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - inner.started_at);
    return {
        {"_activewebsockets", registered_clients(inner)},
        {"_api_version", kApiVersion},
        {"_firmware_version", version::kAppVersion},
        {"_hardwareserial", machine_info::hardware_serial()},
        {"_maxwebsockets", kMaxClients},
        {"_systemfrequency", kSystemFrequencyHz},
        {"_uptime", uptime.count()},
    };
}

bool is_general_key(std::string_view key) {
    return std::ranges::find(kGeneralKeys, key) != kGeneralKeys.end();
}

}  // namespace tavori_core::ws_api
