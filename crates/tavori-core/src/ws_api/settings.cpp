// The settings section "wsApi": its reader, its written form and its load.
#include <array>

#include "tavori_core/config.hpp"
#include "tavori_core/json.hpp"
#include "tavori_core/ws_api.hpp"

namespace tavori_core::ws_api {
namespace {

namespace tj = tavori_core::json;

// The top-level member of the settings document that holds this section.
constexpr std::string_view kSection = "wsApi";

}  // namespace

std::expected<Settings, std::string> read_settings(const nlohmann::json& value) {
    Settings s;
    const std::array<tj::Field, 4> fields{{
        {"port", true, tj::into(s.port)},
        {"enabled", true, tj::into(s.enabled)},
        {"faderMaxPlus10Db", false, tj::into(s.faderMaxPlus10Db)},
        {"token", false, tj::into(s.token)},
    }};
    // The fields write into `s` through tj::into; TRY passes out read_record's error, so `s` is
    // only returned when the whole record reads.
    TRY(tj::read_record(value, "Settings", fields));
    return s;
}

// Writes the same four keys read_settings reads, so what is saved reads back.
nlohmann::ordered_json settings_json(const Settings& settings) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["port"] = settings.port;
    out["enabled"] = settings.enabled;
    out["faderMaxPlus10Db"] = settings.faderMaxPlus10Db;
    out["token"] = settings.token;
    return out;
}

std::expected<Settings, std::string> stored_settings() {
    return config::load_section(kSection, read_settings);
}

// load_section already yields a default Settings when there is no file or section; value_or also
// turns a document that fails to load into the default, dropping its error text.
Settings load_settings() {
    return stored_settings().value_or(Settings{});
}

}  // namespace tavori_core::ws_api
