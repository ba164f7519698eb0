#pragma once
// The update check and the installer download. The check reads a small version
// file on the update server (latest version, installer address, its SHA-256) and
// never fails; the download stores the installer in the temporary folder only
// after its SHA-256 matched the published one.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "tavori_core/http.hpp"
#include "tavori_core/json.hpp"

namespace tavori_core::update {

// The update server's two files on one host.
struct ServerAddresses {
    std::string version_file;       // https://{host}/updates/tavori/macos_version.txt
    std::string default_installer;  // https://{host}/updates/tavori/Velantrix_Tavori_Setup.dmg
};

// The addresses on `host` ("name" or "name:port").
ServerAddresses addresses_on(std::string_view host);

// The addresses on the update host this build was configured with.
ServerAddresses configured_addresses();

// What the check found; written with the keys in this order.
struct UpdateStatus {
    bool available = false;  // the version file names a newer version than ours
    std::string current;     // always our own version
    std::string latest;      // line 1 of the version file; empty when not read
    std::string url;         // line 2, or the default installer address
    std::string sha256;      // line 3; empty when missing

    // {"available", "current", "latest", "url", "sha256"}
    json::OrderedJson to_json() const;
};

// The version file is a few lines: a larger answer is refused.
inline constexpr std::size_t kVersionFileCap = 64 * 1024;
inline constexpr std::chrono::milliseconds kVersionFileReadTimeout = http::kTextReadTimeout;
inline constexpr std::chrono::milliseconds kVersionFileDeadline = std::chrono::seconds(10);
// A slow link must still manage a large image.
inline constexpr std::chrono::milliseconds kInstallerDeadline = std::chrono::seconds(600);

// Reads the version file of `server`. A fetch that fails (no answer, a time-out,
// a status outside 200 to 299, redirects included) is a failed check: why it failed.
std::expected<UpdateStatus, http::Error> check_update(const ServerAddresses& server);

// The same, with the configured host's default installer address.
std::expected<UpdateStatus, http::Error> check_update(std::string_view version_file_address);

// What a failed check answers: "update check failed: " and the cause.
std::string check_failure_text(const http::Error& error);

// The folder named by TMPDIR, or /tmp when it is unset or empty.
std::filesystem::path temporary_folder();

// A failed staging: the text answered to the page, and the download's cause
// when the download itself failed.
struct StageError {
    std::string text;
    std::optional<http::Error> download;
};

// The installer's file name: the url's last segment, or Velantrix_Tavori_Update.dmg
// when the url holds "?" or "#" or its last segment is empty, "." or "..".
std::string installer_name(std::string_view url);

// Downloads the installer at `url` (http or https), checks it against `sha256`
// (required; letter case ignored) and stores it under `installer_name` in a new
// private folder (mode 0700) made inside `folder`. The path of the stored file,
// or why not; a failed download also logs its cause as one warning.
std::expected<std::filesystem::path, StageError> stage_installer(
    std::string_view url, std::string_view sha256, const std::filesystem::path& folder);

// The same, inside the temporary folder.
std::expected<std::filesystem::path, StageError> stage_installer(std::string_view url,
                                                                 std::string_view sha256);

// Removes a staged installer together with its private folder (when the
// installer could not be opened).
void discard_staged(const std::filesystem::path& installer);

}  // namespace tavori_core::update
