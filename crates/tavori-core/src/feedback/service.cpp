// The feedback service this program was built for. The host, the address and
// the user name are build values; the password is never part of the build: it
// is read from a file of the user's configuration at each send.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "feedback/internal.hpp"
#include "tavori_core/text.hpp"

#ifndef TAVORI_MAIL_HOST
#error "TAVORI_MAIL_HOST must name the feedback mail server"
#endif
#ifndef TAVORI_FEEDBACK_ADDRESS
#error "TAVORI_FEEDBACK_ADDRESS must name the feedback mailbox"
#endif
#ifndef TAVORI_MAIL_USER
#error "TAVORI_MAIL_USER must name the mail user"
#endif

namespace tavori_core::feedback {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIdentifier = "com.tessaloran.velantrix-tavori";
constexpr std::string_view kPasswordFileName = "mail-password";
// A password file is one short line; anything longer is not read.
constexpr std::size_t kMaxPasswordFile = 4096;

std::optional<fs::path> absolute_from(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || !text::is_utf8(value)) return std::nullopt;
    const fs::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

// $XDG_CONFIG_HOME, else $HOME/.config, else /tmp/.config.
fs::path config_home() {
    if (auto xdg = absolute_from("XDG_CONFIG_HOME")) return *xdg;
    return absolute_from("HOME").value_or(fs::path("/tmp")) / ".config";
}

std::string system_text(int error) {
    return std::system_category().message(error);
}

std::string unreadable(const fs::path& file, std::string_view why) {
    return "cannot read the mail password from " + file.string() + ": " + std::string(why);
}

}  // namespace

FeedbackService configured_service() {
    return FeedbackService{
        .server = MailServer{.host = TAVORI_MAIL_HOST, .roots = compiled_roots()},
        .feedback_address = TAVORI_FEEDBACK_ADDRESS,
        .credentials = Credentials{.user = TAVORI_MAIL_USER,
                                   .password_file = config_home() / std::string(kIdentifier) /
                                                    std::string(kPasswordFileName)},
    };
}

std::expected<std::string, std::string> read_password(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(unreadable(file, system_text(errno)));
    std::string content(kMaxPasswordFile, '\0');
    std::size_t length = 0;
    int error = 0;
    while (length < content.size()) {
        const ssize_t n = ::read(fd, content.data() + length, content.size() - length);
        if (n > 0) {
            length += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    ::close(fd);
    if (error != 0) return std::unexpected(unreadable(file, system_text(error)));
    content.resize(length);
    if (const auto line_end = content.find_first_of("\r\n"); line_end != std::string::npos)
        content.resize(line_end);
    if (content.empty()) return std::unexpected(unreadable(file, "the file holds no password"));
    return content;
}

}  // namespace tavori_core::feedback
