// Opening a web address in the user's browser, or a downloaded installer in the
// program the desktop gives its type, through xdg-open.
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "velantrix_tavori_lib/lib.hpp"
#include "velantrix_tavori_lib/maintenance.hpp"

extern char** environ;

namespace velantrix_tavori_lib {
namespace {

constexpr const char* kOpener = "xdg-open";

bool is_web_address(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

// The child is not waited for; a detached thread collects its exit so it never
// lingers as a zombie.
void reap_later(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child stays a zombie until the program ends.
    }
}

// Standard streams inherited, every other descriptor closed: an inherited socket
// would keep the servers' ports busy after this program ends.
std::expected<pid_t, std::string> spawn_opener(const std::string& target) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string program = kOpener;
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, kOpener, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return std::unexpected(std::string(std::strerror(error)));
    return pid;
}

std::expected<void, std::string> start_opener(const std::string& target) {
    const auto pid = spawn_opener(target);
    if (!pid) return std::unexpected(pid.error());
    reap_later(*pid);
    return {};
}

}  // namespace

std::expected<void, std::string> open_url(std::string_view url) {
    if (!is_web_address(url)) return std::unexpected("only http(s) URLs are allowed");
    return start_opener(std::string(url));
}

std::expected<void, std::string> open_installer(const std::filesystem::path& file) {
    return start_opener(file.string());
}

}  // namespace velantrix_tavori_lib
