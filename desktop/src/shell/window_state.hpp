#pragma once
// Window-state persistence: the size, position, maximized and full-screen state
// of each window by label, kept in $XDG_CONFIG_HOME/<identifier>/window-state.json.
// Visibility is never stored, so a window created hidden stays hidden.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace velantrix_tavori_lib::shell::window_state {

struct Geometry {
    int width = 0;
    int height = 0;
    std::optional<int> x;
    std::optional<int> y;
    bool maximized = false;
    bool fullscreen = false;
};

using States = std::map<std::string, Geometry>;

std::filesystem::path file_for(const std::filesystem::path& config_home,
                               std::string_view identifier);

// The stored states; entries that cannot be read are left out, and a missing or
// unreadable file gives none.
States load(const std::filesystem::path& file);

// Writes the states (to a temporary file, then renamed); false when it could not.
bool save(const std::filesystem::path& file, const States& states);

}  // namespace velantrix_tavori_lib::shell::window_state
