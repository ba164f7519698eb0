#pragma once
// The update check and the installer download. The check reads a small version
// file on the update server (latest version, installer address, its SHA-256) and
// never fails; the download stores the installer in the temporary folder only
// after its SHA-256 matched the published one.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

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

// Reads the version file of `server`; any failure gives a status with nothing
// available, an empty `latest` and the default installer address.
UpdateStatus check_update(const ServerAddresses& server);

// The same, with the configured host's default installer address.
UpdateStatus check_update(std::string_view version_file_address);

// The folder named by TMPDIR, or /tmp when it is unset or empty.
std::filesystem::path temporary_folder();

// Downloads the installer at `url` (http or https), checks it against `sha256`
// (required; letter case ignored) and stores it in `folder` under the last
// segment of the url. The path of the stored file, or an error text.
std::expected<std::filesystem::path, std::string> stage_installer(
    std::string_view url, std::string_view sha256, const std::filesystem::path& folder);

// The same, stored in the temporary folder.
std::expected<std::filesystem::path, std::string> stage_installer(std::string_view url,
                                                                  std::string_view sha256);

}  // namespace tavori_core::update
