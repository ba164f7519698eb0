#include "tavori_core/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "tavori_core/json.hpp"
#include "tavori_core/log.hpp"
#include "tavori_core/text.hpp"

namespace tavori_core::config {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Deep enough for any real document, shallow enough that writing the value
// back (which recurses) can never exhaust the stack.
constexpr int kMaxNesting = 128;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string system_text(int error) {
    return std::system_category().message(error);
}

fs::path settings_path() {
    return config_dir() / "settings.json";
}

fs::path temporary_path(const fs::path& folder) {
    return folder / ("settings.json." + std::to_string(::getpid()) + ".tmp");
}

// The whole file, nothing when it does not exist, or the errno of the failure.
std::expected<std::optional<std::string>, int> read_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        return std::unexpected(errno);
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            return std::unexpected(error);
        }
    }
    ::close(fd);
    return content;
}

std::expected<json, std::string> parse_document(std::string text) {
    // Leading byte-order marks become white space, which the reader skips, so
    // the line and column it reports still point into the file.
    for (size_t at = 0; text.compare(at, kByteOrderMark.size(), kByteOrderMark) == 0;
         at += kByteOrderMark.size())
        text.replace(at, kByteOrderMark.size(), kByteOrderMark.size(), ' ');
    return tavori_core::json::parse_explained(text, kMaxNesting);
}

json merged(json current, const json& patch) {
    if (!current.is_object() || !patch.is_object()) return patch;
    for (const auto& [key, value] : patch.items()) current[key] = value;
    return current;
}

bool is_folder(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the folder and its missing parents, private to the user: the
// document holds the control API's token. An existing folder is fine.
// Returns 0 or the errno.
int create_folders(const fs::path& folder) {
    int error = ::mkdir(folder.c_str(), 0700) == 0 ? 0 : errno;
    if (error == ENOENT) {
        const fs::path parent = folder.parent_path();
        if (!parent.empty() && parent != folder) {
            error = create_folders(parent);
            if (error == 0) error = ::mkdir(folder.c_str(), 0700) == 0 ? 0 : errno;
        }
    }
    if (error == EEXIST && is_folder(folder)) return 0;
    return error;
}

// Opens a new file of that name, never through a link: a leftover of that
// name (a stale temporary file, or a link planted in a shared folder) is
// removed and the file created afresh.
int open_new_file(const fs::path& path) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const int fd = ::open(path.c_str(), kFlags, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    return ::open(path.c_str(), kFlags, 0600);
}

int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

// Writes the file and flushes it to disk, so that the rename never puts an
// empty or half-written file in place (which would block every later save).
// A file this wrote only in part is removed: on a full disk it would keep the
// disk full. Returns 0 or the errno.
int write_durably(const fs::path& path, std::string_view data) {
    const int fd = open_new_file(path);
    if (fd < 0) return errno;
    int error = write_all(fd, data);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) ::unlink(path.c_str());
    return error;
}

// Makes the rename itself survive a crash. Best effort: the new file is in
// place and visible either way, so a failure here is not worth a failed save.
void flush_folder(const fs::path& folder) {
    const fs::path target = folder.empty() ? fs::path(".") : folder;
    const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

fs::path config_dir() {
    const char* home = std::getenv("HOME");
    const fs::path base =
        home != nullptr && text::is_utf8(home) ? fs::path(home) : fs::path("/tmp");
    return base / "Library" / "Application Support" / "Tessaloran" / "Velantrix" / "Tavori";
}

std::expected<json, std::string> load() {
    const fs::path path = settings_path();
    auto content = read_file(path);
    if (!content)
        return std::unexpected("read " + path.string() + ": " + system_text(content.error()));
    if (!*content) return json::object();
    if (!text::is_utf8(**content))
        return std::unexpected("read " + path.string() + ": stream did not contain valid UTF-8");
    return with_context(parse_document(std::move(**content)), path.string() + ": not valid JSON: ");
}

std::expected<void, std::string> save(const json& patch) {
    const fs::path folder = config_dir();
    if (const int error = create_folders(folder))
        return std::unexpected("create " + folder.string() + ": " + system_text(error));

    // A file that cannot be read or parsed is never overwritten.
    const json document = merged(TRY(load()), patch);

    const fs::path path = settings_path();
    const fs::path temporary = temporary_path(folder);
    if (const int error = write_durably(temporary, pretty(document)))
        return std::unexpected("write " + temporary.string() + ": " + system_text(error));
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return std::unexpected("rename to " + path.string() + ": " + system_text(errno));
    flush_folder(path.parent_path());

    log::get("tavori_core::config").info("settings saved to {}", path.string());
    return {};
}

std::string pretty(const json& document) {
    return document.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace tavori_core::config
