#include <cstdlib>
#include <string_view>

#include "tavori_core/http.hpp"
#include "tavori_core/log.hpp"
#include "tavori_core/text.hpp"
#include "tavori_core/update.hpp"
#include "update/installer_file.hpp"

namespace tavori_core::update {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultFileName = "Velantrix_Tavori_Update.dmg";
constexpr std::string_view kNoChecksum =
    "update has no SHA-256 in version.txt — integrity not verified";

spdlog::logger& logger() {
    return log::get("tavori_core::update");
}

bool has_http_scheme(std::string_view url) {
    return url.starts_with("https://") || url.starts_with("http://");
}

// The url's last segment; the default name where that is no file name ("."
// and ".." would name the folder itself or its parent).
std::string file_name_of(std::string_view url) {
    const std::string_view name = url.substr(url.rfind('/') + 1);
    if (name.empty() || name.find('?') != std::string_view::npos || name == "." || name == "..")
        return std::string(kDefaultFileName);
    return std::string(name);
}

bool same_digest(std::string_view expected, std::string_view actual) {
    return expected.size() == actual.size() && text::iequals_ascii(expected, actual);
}

}  // namespace

fs::path temporary_folder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? fs::path(folder) : fs::path("/tmp");
}

std::expected<fs::path, std::string> stage_installer(std::string_view url, std::string_view sha256,
                                                     const fs::path& folder) {
    if (!has_http_scheme(url)) return std::unexpected("update URL must be http(s)://");
    auto bytes = http::get_bytes(url);
    if (!bytes) return std::unexpected(std::move(bytes.error()));

    const std::string_view expected = text::trim(sha256);
    if (expected.empty()) {
        logger().warn("{}", kNoChecksum);
        return std::unexpected(std::string(kNoChecksum));
    }
    const std::string actual = http::sha256_hex(*bytes);
    if (!same_digest(expected, actual))
        return std::unexpected("checksum mismatch: expected " + std::string(expected) + ", got " +
                               actual);
    logger().info("update checksum verified ({})", actual);

    fs::path path = folder / file_name_of(url);
    if (auto written = write_installer(path, *bytes); !written)
        return std::unexpected(std::move(written.error()));
    return path;
}

std::expected<fs::path, std::string> stage_installer(std::string_view url,
                                                     std::string_view sha256) {
    return stage_installer(url, sha256, temporary_folder());
}

}  // namespace tavori_core::update
