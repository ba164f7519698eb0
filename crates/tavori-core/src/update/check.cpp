#include <array>
#include <cstddef>

#include "tavori_core/http.hpp"
#include "tavori_core/text.hpp"
#include "tavori_core/try.hpp"
#include "tavori_core/update.hpp"
#include "tavori_core/version.hpp"

namespace tavori_core::update {
namespace {

// Latest version, installer address, SHA-256; later lines are ignored.
constexpr std::size_t kLinesRead = 3;

// The first lines of the version file, trimmed; the trim also takes the
// carriage return of a CR LF line end. An empty text has no lines.
std::array<std::string_view, kLinesRead> first_lines(std::string_view file) {
    std::array<std::string_view, kLinesRead> lines{};
    for (std::size_t i = 0; i < kLinesRead && !file.empty(); ++i) {
        const auto end = file.find('\n');
        lines[i] = text::trim(file.substr(0, end));
        file = end == std::string_view::npos ? std::string_view{} : file.substr(end + 1);
    }
    return lines;
}

bool is_newer(std::string_view latest, std::string_view current) {
    const auto latest_key = version::version_key(latest);
    const auto current_key = version::version_key(current);
    return latest_key && current_key && *latest_key > *current_key;
}

}  // namespace

json::OrderedJson UpdateStatus::to_json() const {
    json::OrderedJson object;
    object["available"] = available;
    object["current"] = current;
    object["latest"] = latest;
    object["url"] = url;
    object["sha256"] = sha256;
    return object;
}

std::expected<UpdateStatus, http::Error> check_update(const ServerAddresses& server) {
    // A 3xx answer's body is never the version file: redirects are not followed.
    const std::string file = TRY(http::fetch_text(server.version_file,
                                                  {.read_timeout = kVersionFileReadTimeout,
                                                   .deadline = kVersionFileDeadline,
                                                   .cap = kVersionFileCap},
                                                  http::kSuccess));
    UpdateStatus status;
    status.current = version::kAppVersion;
    status.url = server.default_installer;
    const auto [latest, url, sha256] = first_lines(file);
    status.latest = latest;
    if (!url.empty()) status.url = url;
    status.sha256 = sha256;
    status.available = is_newer(status.latest, status.current);
    return status;
}

std::string check_failure_text(const http::Error& error) {
    return "update check failed: " + error.text();
}

std::expected<UpdateStatus, http::Error> check_update(std::string_view version_file_address) {
    return check_update({.version_file = std::string(version_file_address),
                         .default_installer = configured_addresses().default_installer});
}

}  // namespace tavori_core::update
