// Opening a web address in the user's browser, or a downloaded installer in the
// program the desktop gives its type, through xdg-open.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "tavori_core/thread.hpp"
#include "tavori_core/try.hpp"
#include "velantrix_tavori_lib/lib.hpp"
#include "velantrix_tavori_lib/maintenance.hpp"

extern char** environ;

namespace velantrix_tavori_lib {
namespace {

constexpr const char* kOpener = "xdg-open";
// How long the installer's opener is given to report that nothing can open the
// file; one still running then has started the installer's program.
constexpr std::chrono::milliseconds kOpenerVerdictWait{3000};
constexpr std::chrono::milliseconds kOpenerPollStep{20};

bool is_web_address(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

// The child is not waited for; a detached thread collects its exit so it never
// lingers as a zombie.
void reap_later(pid_t pid) {
    // Without a thread the child stays a zombie until the program ends.
    (void)tavori_core::thread::start_detached({}, [pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    });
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
    reap_later(TRY(spawn_opener(target)));
    return {};
}

// The opener's exit status within `limit`: nothing while it still runs.
std::optional<int> exit_status_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) return status;
        if (ended < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(kOpenerPollStep);
    }
}

std::string opener_failure(int status) {
    if (WIFEXITED(status))
        return fmt::format("{} could not open the installer (exit status {})", kOpener,
                           WEXITSTATUS(status));
    return fmt::format("{} could not open the installer (ended by signal {})", kOpener,
                       WTERMSIG(status));
}

}  // namespace

std::expected<void, std::string> open_url(std::string_view url) {
    if (!is_web_address(url)) return std::unexpected("only http(s) URLs are allowed");
    return start_opener(std::string(url));
}

std::expected<void, std::string> open_installer(const std::filesystem::path& file) {
    const pid_t pid = TRY(spawn_opener(file.string()));
    const auto status = exit_status_within(pid, kOpenerVerdictWait);
    if (!status) {
        reap_later(pid);
        return {};
    }
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return {};
    return std::unexpected(opener_failure(*status));
}

}  // namespace velantrix_tavori_lib
