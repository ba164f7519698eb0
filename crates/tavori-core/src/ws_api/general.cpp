#include "ws_api/general.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>

#include "tavori_core/machine_info.hpp"
#include "tavori_core/version.hpp"
#include "ws_api/inner.hpp"

namespace tavori_core::ws_api {
namespace {

constexpr std::string_view API_VERSION = "1.0.0";
constexpr int SYSTEM_FREQUENCY_HZ = 48000;

constexpr std::array<std::string_view, 7> GENERAL_KEYS = {
    "_activewebsockets", "_api_version", "_firmware_version", "_hardwareserial",
    "_maxwebsockets",    "_systemfrequency", "_uptime",
};

std::size_t registered_clients(Inner& inner) {
    std::lock_guard lock(inner.clients_mutex);
    return inner.clients.size();
}

}  // namespace

json::Json general_json(Inner& inner) {
    const auto uptime =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - inner.started_at);
    return {
        {"_activewebsockets", registered_clients(inner)},
        {"_api_version", API_VERSION},
        {"_firmware_version", version::APP_VERSION},
        {"_hardwareserial", machine_info::hardware_serial()},
        {"_maxwebsockets", kMaxClients},
        {"_systemfrequency", SYSTEM_FREQUENCY_HZ},
        {"_uptime", uptime.count()},
    };
}

bool is_general_key(std::string_view key) {
    return std::ranges::find(GENERAL_KEYS, key) != GENERAL_KEYS.end();
}

}  // namespace tavori_core::ws_api
