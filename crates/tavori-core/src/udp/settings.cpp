// The section "udp" of the settings document: its readers and its written form.
#include "tavori_core/config.hpp"
#include "tavori_core/udp.hpp"

namespace tavori_core::udp {

// The table binds each key to the member of `settings` it fills, so `read_record` writes straight
// into the local. A failed read returns early through TRY.
std::expected<Settings, std::string> Settings::from_json(const json::Json& value) {
    Settings settings;
    const json::Field fields[] = {
        {"port", true, json::into(settings.port)},
        {"enabled", true, json::into(settings.enabled)},
    };
    TRY(json::read_record(value, "Settings", fields));
    return settings;
}

json::OrderedJson Settings::to_json() const {
    json::OrderedJson object;
    object["port"] = port;
    object["enabled"] = enabled;
    return object;
}

std::expected<Settings, std::string> stored_settings() {
    // `Settings::from_json` is handed over as the reader for the stored "udp" section.
    return config::load_section("udp", Settings::from_json);
}

Settings load_settings() {
    // Any failure to read the stored section, whatever its cause, gives default-constructed
    // Settings instead of an error.
    return stored_settings().value_or(Settings{});
}

}  // namespace tavori_core::udp
