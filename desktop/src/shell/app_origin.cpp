#include "app_origin.hpp"

#include "tavori_core/text.hpp"

namespace velantrix_tavori_lib::shell::app_origin {

std::string url_of(std::string_view page) {
    // "/index.html" and "index.html" give the same address, without a doubled slash.
    if (page.starts_with('/')) page.remove_prefix(1);
    return std::string(kOrigin) + "/" + std::string(page);
}

bool contains(std::string_view url) {
    const auto rest = tavori_core::text::strip_prefix(url, kOrigin);
    if (!rest) return false;
    // tavori://localhost.example/ or tavori://localhost:8080/ is another origin.
    return rest->empty() || rest->front() == '/' || rest->front() == '?' || rest->front() == '#';
}

std::optional<std::string> asset_path(std::string_view url) {
    if (!contains(url)) return std::nullopt;
    auto path = url.substr(kOrigin.size());
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty() || path == "/") return "/index.html";
    return std::string(path);
}

}  // namespace velantrix_tavori_lib::shell::app_origin
