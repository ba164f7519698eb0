#pragma once
// The page's own origin, tavori://localhost, and how its addresses map to paths
// of the asset table.
#include <optional>
#include <string>
#include <string_view>

namespace velantrix_tavori_lib::shell::app_origin {

inline constexpr std::string_view kScheme = "tavori";
inline constexpr std::string_view kOrigin = "tavori://localhost";

// The address of a page in the asset table ("index.html" -> tavori://localhost/index.html).
std::string url_of(std::string_view page);

// True for an address of the app's own origin.
bool contains(std::string_view url);

// The asset path an address of the app's origin asks for: query and fragment
// stripped, "/" meaning "/index.html". Nothing for any other address.
std::optional<std::string> asset_path(std::string_view url);

}  // namespace velantrix_tavori_lib::shell::app_origin
