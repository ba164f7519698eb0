/*
 * Reads and writes the window geometry of each label as one JSON object keyed by label. load keeps
 * only the entries whose width and height are in range, and drops the position unless both x and y
 * are. save writes every entry to a sibling temporary file, then renames it over the target.
 * Widths and heights lie in 1 to kMaxExtent, and coordinates in ±kMaxExtent.
 */
#include "window_state.hpp"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "tavori_core/json.hpp"

namespace velantrix_tavori_lib::shell::window_state {
namespace {

using Json = nlohmann::json;

// 65536: the largest width or height, and the largest coordinate either way, accepted from the
// file.
constexpr int kMaxExtent = 1 << 16;

std::optional<int> read_int(const Json& object, std::string_view key, int min, int max) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    const auto value = tavori_core::json::read_integer<int>(*it, "i32");
    // A value that read_integer rejects, or that lies outside [min, max], counts as absent.
    if (!value || *value < min || *value > max) return std::nullopt;
    return *value;
}

bool read_flag(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    // A missing key, or a non-boolean value such as the text "true", reads as false.
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::optional<Geometry> read_geometry(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto width = read_int(entry, "width", 1, kMaxExtent);
    const auto height = read_int(entry, "height", 1, kMaxExtent);
    if (!width || !height) return std::nullopt;
    Geometry g;
    g.width = *width;
    g.height = *height;
    g.x = read_int(entry, "x", -kMaxExtent, kMaxExtent);
    g.y = read_int(entry, "y", -kMaxExtent, kMaxExtent);
    // A lone x or y is dropped too, since restore moves the window only when it has both.
    if (!g.x || !g.y) g.x = g.y = std::nullopt;
    g.maximized = read_flag(entry, "maximized");
    g.fullscreen = read_flag(entry, "fullscreen");
    return g;
}

Json to_json(const Geometry& g) {
    Json entry{{"width", g.width},
               {"height", g.height},
               {"maximized", g.maximized},
               {"fullscreen", g.fullscreen}};
    if (g.x && g.y) {
        entry["x"] = *g.x;
        entry["y"] = *g.y;
    }
    return entry;
}

}  // namespace

std::filesystem::path file_for(const std::filesystem::path& config_home,
                               std::string_view identifier) {
    return config_home / std::string(identifier) / "window-state.json";
}

States load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    const auto document = tavori_core::json::parse_limited(text.str(), 8);
    States states;
    if (!document || !document->is_object()) return states;
    for (const auto& [label, entry] : document->items())
        if (auto geometry = read_geometry(entry)) states.emplace(label, *geometry);
    return states;
}

bool save(const std::filesystem::path& file, const States& states) {
    Json document = Json::object();
    for (const auto& [label, geometry] : states) document[label] = to_json(geometry);
    std::error_code error;
    // Its error is not returned on its own. If the directory is still missing, opening the
    // temporary file fails and save returns false.
    std::filesystem::create_directories(file.parent_path(), error);
    // window-state.json is first written as window-state.json.tmp, so the rename replaces the old
    // file only with a complete new one.
    const auto temporary = std::filesystem::path(file).concat(".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        // Invalid UTF-8 in a label is replaced rather than making dump throw.
        out << document.dump(2, ' ', false, Json::error_handler_t::replace);
        if (!out.flush()) return false;
    }
    std::filesystem::rename(temporary, file, error);
    return !error;
}

}  // namespace velantrix_tavori_lib::shell::window_state
