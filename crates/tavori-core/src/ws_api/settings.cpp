// The settings section "wsApi": its reader, its written form and its load.
#include <array>

#include "tavori_core/config.hpp"
#include "tavori_core/json.hpp"
#include "tavori_core/ws_api.hpp"

namespace tavori_core::ws_api {
namespace {

namespace tj = tavori_core::json;

constexpr std::string_view kSection = "wsApi";

template <typename T>
std::optional<std::string> store(std::expected<T, std::string> read, T& into) {
    if (!read) return std::move(read.error());
    into = std::move(*read);
    return std::nullopt;
}

}  // namespace

std::expected<Settings, std::string> read_settings(const nlohmann::json& value) {
    Settings s;
    const std::array<tj::Field, 4> fields{{
        {"port", true,
         [&](const tj::Json& v) {
             return store(tj::read_integer<std::uint16_t>(v, "u16"), s.port);
         }},
        {"enabled", true, [&](const tj::Json& v) { return store(tj::read_bool(v), s.enabled); }},
        {"faderMaxPlus10Db", false,
         [&](const tj::Json& v) { return store(tj::read_bool(v), s.faderMaxPlus10Db); }},
        {"token", false, [&](const tj::Json& v) { return store(tj::read_string(v), s.token); }},
    }};
    if (auto error = tj::read_record(value, "Settings", fields)) return std::unexpected(*error);
    return s;
}

nlohmann::ordered_json settings_json(const Settings& settings) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["port"] = settings.port;
    out["enabled"] = settings.enabled;
    out["faderMaxPlus10Db"] = settings.faderMaxPlus10Db;
    out["token"] = settings.token;
    return out;
}

// A section is taken whole or not at all: a document that is no object, no
// section or one that does not read gives the whole default.
std::expected<Settings, std::string> stored_settings() {
    const auto document = config::load();
    if (!document) return std::unexpected(document.error());
    if (!document->is_object()) return Settings{};
    const auto section = document->find(kSection);
    if (section == document->end()) return Settings{};
    return read_settings(*section).value_or(Settings{});
}

Settings load_settings() {
    return stored_settings().value_or(Settings{});
}

}  // namespace tavori_core::ws_api
