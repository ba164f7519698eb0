/*
 * Downloads an installer over http(s) and stores it only once its SHA-256 matches the digest
 * given, in a fresh folder created by mkdtemp inside the temporary folder. `stage_installer` keeps
 * a fixed order: scheme check, download, checksum, private folder, write. A failure after the
 * folder exists removes that folder again. `installer_name` takes the stored name from the URL's
 * last path segment, with a fixed default. `discard_staged` later removes the folder, but only one
 * whose name carries the staging prefix. A StageError carries the download error only when the
 * download itself failed.
 */
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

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
// The private folder of one download, inside the temporary folder.
constexpr std::string_view kStagingPrefix = "tavori-update-";

spdlog::logger& logger() {
    return log::get("tavori_core::update");
}

bool has_http_scheme(std::string_view url) {
    return url.starts_with("https://") || url.starts_with("http://");
}

// Letter case is ignored, so a digest written in upper or lower case matches, while a length
// difference fails at once.
bool same_digest(std::string_view expected, std::string_view actual) {
    return expected.size() == actual.size() && text::iequals_ascii(expected, actual);
}

// Every refusal other than a failed download carries no download error.
std::unexpected<StageError> refuse(std::string text) {
    return std::unexpected(StageError{.text = std::move(text), .download = std::nullopt});
}

// A folder only we can enter: a name planted in a shared temporary folder by
// someone else can never be the installer we store or open.
std::expected<fs::path, std::string> make_private_folder(const fs::path& inside) {
    // mkdtemp rewrites the six trailing X's in place, which is why the pattern is a mutable string
    // that holds the new folder's path afterwards. For example, "/tmp/tavori-update-XXXXXX"
    // becomes "/tmp/tavori-update-" plus six generated characters.
    std::string pattern = (inside / kStagingPrefix).string() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::unexpected(std::system_category().message(errno));
    return fs::path(pattern);
}

void remove_folder(const fs::path& folder) {
    std::error_code ignored;
    // Cleanup is best effort: an error while removing is dropped.
    fs::remove_all(folder, ignored);
}

}  // namespace

fs::path temporary_folder() {
    const char* folder = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    return folder != nullptr && *folder != '\0' ? fs::path(folder) : fs::path("/tmp");
}

std::string installer_name(std::string_view url) {
    // A "/" inside a query or fragment would otherwise let the version file
    // pick the stored name and so the type the system opens it as.
    if (url.find_first_of("?#") != std::string_view::npos) return std::string(kDefaultFileName);
    const std::string_view name = url.substr(url.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") return std::string(kDefaultFileName);
    return std::string(name);
}

std::expected<fs::path, StageError> stage_installer(std::string_view url, std::string_view sha256,
                                                    const fs::path& folder) {
    // Checked before any network access.
    if (!has_http_scheme(url)) return refuse("update URL must be http(s)://");
    auto bytes = http::get_bytes(url, kInstallerDeadline);
    if (!bytes) {
        logger().warn("installer download failed: {}", bytes.error().text());
        return std::unexpected(
            StageError{.text = http::download_failure_text(bytes.error()), .download = bytes.error()});
    }

    // A missing or blank digest refuses the installer instead of storing it unverified.
    const std::string_view expected = text::trim(sha256);
    if (expected.empty()) {
        logger().warn("{}", kNoChecksum);
        return refuse(std::string(kNoChecksum));
    }
    const std::string actual = http::sha256_hex(*bytes);
    if (!same_digest(expected, actual))
        return refuse("checksum mismatch: expected " + std::string(expected) + ", got " + actual);
    logger().info("update checksum verified ({})", actual);

    // The folder is made only after the checksum matched, so a failed download or a mismatch
    // leaves nothing on disk.
    auto staging = make_private_folder(folder);
    if (!staging) return refuse(std::move(staging.error()));
    fs::path path = *staging / installer_name(url);
    // On a failed write the whole private folder goes, not just the file.
    if (auto written = write_installer(path, *bytes); !written) {
        remove_folder(*staging);
        return refuse(std::move(written.error()));
    }
    return path;
}

std::expected<fs::path, StageError> stage_installer(std::string_view url,
                                                    std::string_view sha256) {
    return stage_installer(url, sha256, temporary_folder());
}

void discard_staged(const fs::path& installer) {
    const fs::path folder = installer.parent_path();
    // The prefix check keeps a path that did not come from `stage_installer` from having its
    // parent folder removed.
    if (!folder.filename().string().starts_with(kStagingPrefix)) return;
    remove_folder(folder);
}

}  // namespace tavori_core::update
