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

// The version file as text. Redirects are not followed, so a 3xx answer's body
// is never the file: only 200 to 299 carry it.
std::expected<std::string, http::Error> fetch_version_file(const std::string& address) {
    const http::Response answer = TRY(http::request("GET", address, std::nullopt, {},
                                                    {.read_timeout = kVersionFileReadTimeout,
                                                     .deadline = kVersionFileDeadline,
                                                     .cap = kVersionFileCap}));
    if (answer.status < 200 || answer.status > 299)
        return std::unexpected(
            http::Error{.cause = http::Cause::HttpStatus, .status = answer.status});
    return text::utf8_lossy(answer.body);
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
    const std::string file = TRY(fetch_version_file(server.version_file));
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
