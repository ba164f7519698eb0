#include "update/installer_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>

namespace tavori_core::update {
namespace {

namespace fs = std::filesystem;

// Fresh names tried before giving up on a folder full of our own leftovers.
constexpr int kNameAttempts = 8;

std::string system_text(int error) {
    return std::system_category().message(error);
}

// The temporary folder may be shared (/tmp): a link planted at the final name
// would make the installer that is later opened someone else's file.
std::optional<std::string> refusal(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    const std::string lead = "refusing to store the installer as " + path.string();
    if (S_ISLNK(info.st_mode)) return lead + ": it is a symbolic link";
    if (info.st_uid != ::geteuid()) return lead + ": it belongs to another user";
    return std::nullopt;
}

std::string random_suffix() {
    std::random_device device;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", device(), device());
    return text;
}

struct TemporaryFile {
    int fd = -1;
    fs::path path;
};

// A new file only we can read, opened without following links and never one
// that already exists. The errno when none could be made.
std::expected<TemporaryFile, int> create_temporary(const fs::path& folder) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
        fs::path path = folder / (".tavori-installer-" + random_suffix() + ".part");
        const int fd = ::open(path.c_str(), kFlags, 0600);
        if (fd >= 0) return TemporaryFile{fd, std::move(path)};
        error = errno;
    }
    return std::unexpected(error);
}

// 0 or the errno of the failed write.
int write_fully(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

// Writes, flushes to disk and closes, so the rename never exposes a file whose
// bytes are not all there. 0 or the errno.
int fill_and_close(int fd, std::span<const std::uint8_t> bytes) {
    int error = write_fully(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

// Makes the rename survive a crash; the file is in place either way, so a
// failure here does not fail the download.
void flush_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::expected<void, std::string> write_installer(const fs::path& path,
                                                 std::span<const std::uint8_t> bytes) {
    if (auto refused = refusal(path)) return std::unexpected(std::move(*refused));
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    auto temporary = create_temporary(folder);
    if (!temporary) return std::unexpected(system_text(temporary.error()));

    int error = fill_and_close(temporary->fd, bytes);
    if (error == 0 && ::rename(temporary->path.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary->path.c_str());
        return std::unexpected(system_text(error));
    }
    flush_folder(folder);
    return {};
}

}  // namespace tavori_core::update
