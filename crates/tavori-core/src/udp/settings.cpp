// The section "udp" of the settings document: its readers and its written form.
#include "tavori_core/config.hpp"
#include "tavori_core/udp.hpp"

namespace tavori_core::udp {

std::expected<Settings, std::string> Settings::from_json(const json::Json& value) {
    Settings settings;
    const json::Field fields[] = {
        {"port", true,
         [&settings](const json::Json& j) -> std::optional<std::string> {
             const auto read = json::read_integer<std::uint16_t>(j, "u16");
             if (!read) return read.error();
             settings.port = *read;
             return std::nullopt;
         }},
        {"enabled", true,
         [&settings](const json::Json& j) -> std::optional<std::string> {
             const auto read = json::read_bool(j);
             if (!read) return read.error();
             settings.enabled = *read;
             return std::nullopt;
         }},
    };
    if (auto error = json::read_record(value, "Settings", fields)) return std::unexpected(*error);
    return settings;
}

json::OrderedJson Settings::to_json() const {
    json::OrderedJson object;
    object["port"] = port;
    object["enabled"] = enabled;
    return object;
}

// A document that is no object, no section, or a section that does not read as a
// whole gives the whole default: a section is never taken in part.
std::expected<Settings, std::string> stored_settings() {
    const auto document = config::load();
    if (!document) return std::unexpected(document.error());
    if (!document->is_object()) return Settings{};
    const auto section = document->find("udp");
    if (section == document->end()) return Settings{};
    return Settings::from_json(*section).value_or(Settings{});
}

Settings load_settings() {
    return stored_settings().value_or(Settings{});
}

}  // namespace tavori_core::udp
