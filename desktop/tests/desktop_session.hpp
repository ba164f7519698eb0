#pragma once
// What the window tests run the real program in: an Xvfb display, a D-Bus
// session bus, temporary HOME and XDG folders, an X11 client to look at and
// drive windows as a window manager would, and a WebKitWebDriver client.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "test_env.hpp"

namespace velantrix_tavori_test {

// A script prefix for WebDriver's asynchronous scripts: `wait(test, limit)` resolves
// with the first truthy value of `test()`, polled every 20 ms, and rejects after
// `limit` ms (20 s unless given).
inline const std::string kPageWait = R"(
const wait = (test, limit = 20000) => new Promise((resolve, reject) => {
  const started = Date.now();
  const look = () => {
    const value = test();
    if (value) resolve(value);
    else if (Date.now() - started > limit) reject(new Error('timed out'));
    else setTimeout(look, 20);
  };
  look();
});
)";

// A child process with its output in files.
class Process {
  public:
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::filesystem::path& output);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The exit code once it has ended within `limit` (-signal when killed).
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
    bool running();
    void kill_now();
    // Standard output and error together.
    std::string output() const;

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path output_;
};

class X11Client;

// Xvfb, a session bus and the folders of one user.
class DesktopSession {
  public:
    DesktopSession();
    ~DesktopSession();
    // Empty when the session is ready, else why it is not.
    const std::string& unavailable() const { return unavailable_; }
    // Whether it is not ready only because a tool it runs is not installed.
    bool tool_missing() const { return tool_missing_; }

    const std::filesystem::path& home() const { return dir_.path(); }
    std::filesystem::path config_home() const { return dir_.path() / "config"; }
    std::filesystem::path settings_file() const;
    std::filesystem::path window_state_file() const;
    std::vector<std::string> environment() const;
    // Adds "NAME=value" to the environment of every later process.
    void add_environment(std::string assignment) {
        extra_environment_.push_back(std::move(assignment));
    }
    const std::string& display() const { return display_; }

    // The program (or another build of it) with the test seams that keep its
    // datagram on loopback.
    std::unique_ptr<Process> start_program(std::vector<std::string> extra_args = {},
                                           const std::string& name = "program",
                                           const std::string& binary = VELANTRIX_TAVORI_PROGRAM);
    std::uint16_t startup_datagram_port() const { return datagram_port_; }
    // Whether the program's start-up datagram (one zero byte) has arrived.
    bool startup_datagram_received();
    // Whether any process still has a file open under the web view's data folder
    // (after the program ends, WebKit's storage process writes out its last data).
    bool web_data_in_use() const;

  private:
    TempDir dir_;
    std::string unavailable_;
    bool tool_missing_ = false;
    std::string display_;
    std::string bus_address_;
    pid_t xvfb_pid_ = -1;
    pid_t bus_pid_ = -1;
    int datagram_fd_ = -1;
    std::uint16_t datagram_port_ = 0;
    int programs_ = 0;
    std::vector<std::string> extra_environment_;
};

struct WindowInfo {
    unsigned long id = 0;
    bool viewable = false;
    int width = 0;
    int height = 0;
};

class X11Client {
  public:
    explicit X11Client(const std::string& display);
    ~X11Client();
    X11Client(const X11Client&) = delete;
    X11Client& operator=(const X11Client&) = delete;
    bool connected() const { return display_ != nullptr; }

    // The top-level windows titled `title` that belong to process `pid` (0: any).
    std::vector<WindowInfo> windows_of(pid_t pid, const std::string& title = "Tavori");
    // Reports the top-level windows that get mapped from now on.
    void watch_maps();
    // Waits for a window of `pid` titled `title` to be mapped (after watch_maps).
    bool wait_for_map(pid_t pid, std::chrono::milliseconds limit,
                      const std::string& title = "Tavori");
    void resize(unsigned long window, int width, int height);
    void unmap(unsigned long window);
    // What a window manager sends when the user closes the window.
    void request_close(unsigned long window);

  private:
    bool belongs_to(unsigned long window, pid_t pid, const std::string& title);
    void* display_ = nullptr;
};

// A WebKitWebDriver on loopback with one session that starts the program.
class WebDriver {
  public:
    WebDriver(DesktopSession& session, const std::vector<std::string>& program_args,
              const std::string& binary = VELANTRIX_TAVORI_PROGRAM);
    ~WebDriver();
    bool ready() const { return !session_id_.empty(); }
    // Empty once the session is there, else why it is not.
    const std::string& unavailable() const { return failure_; }
    // Whether it is not ready only because WebKitWebDriver is not installed.
    bool tool_missing() const { return tool_missing_; }
    // Runs the script as an async function body; arguments[last] is its callback.
    nlohmann::json execute_async(const std::string& script, const nlohmann::json& args = {});
    // Later scripts run in the page's frame of that index, or in the page again.
    bool switch_to_frame(int index);
    bool switch_to_page();

  private:
    std::optional<nlohmann::json> send(const std::string& method, const std::string& path,
                                       const nlohmann::json& body);
    std::unique_ptr<Process> driver_;
    std::string base_;
    std::string session_id_;
    std::string failure_;
    bool tool_missing_ = false;
};

}  // namespace velantrix_tavori_test
