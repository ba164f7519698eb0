/*
 * Builds a throwaway desktop for the window tests and runs the program inside it. DesktopSession
 * checks that Xvfb and dbus-daemon are on PATH, makes the temporary HOME and XDG folders, and
 * starts each tool with a pipe as descriptor 3 to learn the display number and bus address. It
 * also binds a loopback datagram socket for the start-up report. environment() and start_program()
 * launch children through Process, which puts each child in a process group of its own with its
 * output in one log file. X11Client inspects and drives top-level windows on that display, and
 * WebDriver opens an automation session that starts the program with the same test arguments.
 */
#include "desktop_session.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "tavori_core/http.hpp"

namespace velantrix_tavori_test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kIdentifier = "com.tessaloran.velantrix-tavori";
// Without a "udp" section of its own the program would bind the real port 9257.
constexpr const char* kUdpAnyPort = "--test-udp-default-port=0";

// Runs argv[0], looked up on PATH, with exactly `env` as its environment. Standard output goes to
// `output`, created or truncated with mode 0600, and standard error shares it. A non-negative
// pass_fd becomes the child's descriptor 3, and every descriptor from 4 up is closed; otherwise
// every descriptor from 3 up is closed. Returns the pid, or nullopt when the spawn call reports an
// error.
std::optional<int> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::filesystem::path& output, int pass_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, pass_fd, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, pass_fd >= 0 ? 4 : 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own, so its helpers (WebKit's processes) end with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // posix_spawnp takes non-const char*, so the strings are copied and the pointers into the
    // copies stay valid until the call returns.
    std::vector<std::string> args = argv, vars = env;
    std::vector<char*> cargs, cenv;
    for (auto& a : args) cargs.push_back(a.data());
    for (auto& v : vars) cenv.push_back(v.data());
    cargs.push_back(nullptr);
    cenv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns its error number instead of setting errno, so only a non-zero result
    // means failure.
    const int error =
        posix_spawnp(&pid, cargs[0], &actions, &attributes, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return std::nullopt;
    return pid;
}

// One line written by a child to the pipe it was given as descriptor 3.
std::string read_report(int fd) {
    std::string line;
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
        char buffer[256];
        const auto n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
}

// Splits PATH on ':'. Because the loop runs while start <= size, an empty entry is still tried as
// a bare relative name. For example, "/a::/b" tries /a/name, then name, then /b/name.
bool executable_on_path(const std::string& name) {
    const char* path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        const auto end = std::min(dirs.find(':', start), dirs.size());
        const auto candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The page checks for an update at start-up: an update host on a loopback port that
// nothing serves keeps that check, and its name lookup, on this machine. A test that
// serves one names its own host later on the command line, which wins.
std::string local_update_host() {
    // The port comes from free_loopback_port for a stream socket and is only named, never listened
    // on, so the check finds nothing there.
    return "--test-update-host=127.0.0.1:" + std::to_string(free_loopback_port(SOCK_STREAM));
}

// Returning 0 swallows every X error, so a window that vanishes between listing it and querying it
// does not end the test process through Xlib's default handler.
int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

Display* x(void* display) {
    return static_cast<Display*>(display);
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::filesystem::path& output)
    : output_(output) {
    // pid_ stays -1 when the spawn fails, which is what started() reports.
    pid_ = spawn(argv, env, output, -1).value_or(-1);
}

Process::~Process() {
    kill_now();
}

// Once an exit status is known it is returned from then on. Otherwise waitpid with WNOHANG is
// polled through eventually for at most `limit`.
std::optional<int> Process::wait(std::chrono::milliseconds limit) {
    if (status_ || pid_ <= 0) return status_;
    eventually(
        [&] {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
            // Normal exit gives the exit code; a signal gives its number negated, so a SIGKILL
            // shows as -9.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            return true;
        },
        limit);
    // The child was made its own group leader, so -pid_ names its whole group and ends helpers it
    // left running.
    if (status_) kill(-pid_, SIGKILL);  // helpers left behind in its group
    return status_;
}

bool Process::running() {
    // A zero limit makes this a check that does not wait; a child that has ended is reaped here.
    return pid_ > 0 && !wait(0ms).has_value();
}

// Does nothing before a start or after reaping. Otherwise it kills the group and the process
// itself, then waits with the default limit so status_ gets set.
void Process::kill_now() {
    if (pid_ <= 0 || status_) return;
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    wait();
}

std::string Process::output() const {
    // An empty string when the log cannot be read.
    return read_file(output_).value_or("");
}

// Each failed step records why in unavailable_ and returns early. The destructor then stops only
// the tools that already have a pid.
DesktopSession::DesktopSession() {
    for (const char* tool : {"Xvfb", "dbus-daemon"}) {
        if (!executable_on_path(tool)) {
            unavailable_ = std::string(tool) + " is not installed (scripts/setup installs it)";
            tool_missing_ = true;
            return;
        }
    }
    for (const char* sub : {"config", "data", "cache", "runtime"})
        std::filesystem::create_directories(dir_.path() / sub);
    // XDG_RUNTIME_DIR must be owner-only (0700) under the XDG base directory rules.
    std::filesystem::permissions(dir_.path() / "runtime", std::filesystem::perms::owner_all);

    int report[2];
    if (pipe(report) != 0) {
        unavailable_ = "no pipe";
        return;
    }
    // -displayfd 3 makes Xvfb choose a free display number and write it to descriptor 3. -noreset
    // keeps the server from resetting when its last client disconnects.
    const auto xvfb_pid = spawn(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"},
        {"PATH=" + std::string(getenv("PATH"))}, dir_.path() / "xvfb.log", report[1]);
    // Closing the parent's copy of the write end lets read_report see end of file if Xvfb exits
    // without writing.
    close(report[1]);
    if (xvfb_pid) {
        const auto number = read_report(report[0]);
        // A report of "1" gives the display ":1".
        if (!number.empty()) display_ = ":" + number;
    }
    close(report[0]);
    // The pid is kept even when no display number arrived, so the destructor still stops the
    // server.
    if (xvfb_pid) xvfb_pid_ = *xvfb_pid;
    if (display_.empty()) {
        unavailable_ = "Xvfb did not start";
        return;
    }

    if (pipe(report) != 0) return;
    // --nofork keeps the daemon as the spawned pid, so the destructor's kill and waitpid reach it.
    // --print-address=3 writes the bus address to the pipe.
    const auto bus_pid =
        spawn({"dbus-daemon", "--session", "--nofork", "--print-address=3"},
              {"PATH=" + std::string(getenv("PATH"))}, dir_.path() / "bus.log", report[1]);
    close(report[1]);
    if (bus_pid) {
        bus_pid_ = *bus_pid;
        bus_address_ = read_report(report[0]);
    }
    close(report[0]);
    if (bus_address_.empty()) {
        unavailable_ = "dbus-daemon did not start";
        return;
    }

    // The socket is non-blocking, so startup_datagram_received returns at once when nothing has
    // arrived.
    const auto datagram = bind_loopback(SOCK_DGRAM | SOCK_NONBLOCK);
    datagram_fd_ = datagram.fd;
    datagram_port_ = datagram.port;
}

DesktopSession::~DesktopSession() {
    // Each started tool gets SIGTERM and a blocking wait, the bus first and then the display.
    for (const pid_t pid : {bus_pid_, xvfb_pid_}) {
        if (pid <= 0) continue;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (datagram_fd_ >= 0) close(datagram_fd_);
}

std::filesystem::path DesktopSession::settings_file() const {
    return home() / "Library" / "Application Support" / "Tessaloran" / "Velantrix" / "Tavori" /
           "settings.json";
}

std::filesystem::path DesktopSession::window_state_file() const {
    return config_home() / kIdentifier / "window-state.json";
}

std::vector<std::string> DesktopSession::environment() const {
    // The fixed variables come first and add_environment's assignments after them. GDK_BACKEND=x11
    // keeps GTK on the Xvfb display given in DISPLAY.
    std::vector<std::string> variables{
        "HOME=" + home().string(),
        "XDG_CONFIG_HOME=" + config_home().string(),
        "XDG_DATA_HOME=" + (home() / "data").string(),
        "XDG_CACHE_HOME=" + (home() / "cache").string(),
        "XDG_RUNTIME_DIR=" + (home() / "runtime").string(),
        "DISPLAY=" + display_,
        "DBUS_SESSION_BUS_ADDRESS=" + bus_address_,
        "PATH=" + std::string(getenv("PATH")),
        "GDK_BACKEND=x11",
        "NO_AT_BRIDGE=1",
        "LANG=C.UTF-8",
    };
    variables.insert(variables.end(), extra_environment_.begin(), extra_environment_.end());
    return variables;
}

std::unique_ptr<Process> DesktopSession::start_program(std::vector<std::string> extra_args,
                                                       const std::string& name,
                                                       const std::string& binary) {
    // The test arguments come first and extra_args after them, so a test's own --test-update-host
    // follows the unserved one.
    std::vector<std::string> argv{binary, kUdpAnyPort, local_update_host(),
                                  "--test-startup-datagram-to=127.0.0.1:" +
                                      std::to_string(datagram_port_)};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    // Logs are numbered per session, so a second start under the default name writes program-2.log
    // in HOME.
    return std::make_unique<Process>(argv, environment(),
                                     home() / (name + "-" + std::to_string(++programs_) + ".log"));
}

bool DesktopSession::startup_datagram_received() {
    // The byte starts non-zero so a failed or empty receive cannot pass as the zero byte. Each
    // true answer consumes one datagram.
    char byte = 1;
    return recv(datagram_fd_, &byte, 1, 0) == 1 && byte == 0;
}

bool DesktopSession::web_data_in_use() const {
    const auto data = (home() / "data").string();
    std::error_code error;
    // Walks every /proc entry and the links in its fd folder. Error codes absorb entries that are
    // not processes, processes that end mid-scan and folders this user may not read.
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        std::error_code ignored;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", ignored)) {
            const auto target = std::filesystem::read_symlink(fd.path(), ignored);
            // `ignored` is reused, so it is checked right after read_symlink to skip links that
            // could not be read.
            if (!ignored && target.string().starts_with(data)) return true;
        }
    }
    return false;
}

X11Client::X11Client(const std::string& display) {
    // The handler is set for the whole process before connecting; display_ stays null if the
    // connection fails.
    XSetErrorHandler(ignore_x_errors);
    display_ = XOpenDisplay(display.c_str());
}

X11Client::~X11Client() {
    if (display_ != nullptr) XCloseDisplay(x(display_));
}

// Reads one 32-bit CARDINAL of _NET_WM_PID and the window name, and is false without the property.
// The title must equal the name exactly, and pid 0 accepts any owner.
bool X11Client::belongs_to(unsigned long window, pid_t pid, const std::string& title) {
    auto* d = x(display_);
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) != Success ||
        data == nullptr)
        return false;
    // Xlib hands format-32 property data back as an array of long, hence the unsigned long read.
    const auto owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
    char* name = nullptr;
    const bool titled = XFetchName(d, window, &name) != 0 && name != nullptr;
    const bool match = (pid == 0 || owner == pid) && titled && title == name;
    if (name != nullptr) XFree(name);
    return match;
}

std::vector<WindowInfo> X11Client::windows_of(pid_t pid, const std::string& title) {
    std::vector<WindowInfo> found;
    auto* d = x(display_);
    // XSync flushes earlier requests and waits for the server, so the tree reflects them.
    XSync(d, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are examined. Without a window manager to reparent them,
    // those are the top-level windows.
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) return found;
    for (unsigned int i = 0; i < count; ++i) {
        if (!belongs_to(children[i], pid, title)) continue;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(d, children[i], &attributes) == 0) continue;
        found.push_back(
            {children[i], attributes.map_state == IsViewable, attributes.width, attributes.height});
    }
    if (children != nullptr) XFree(children);
    return found;
}

void X11Client::watch_maps() {
    auto* d = x(display_);
    // SubstructureNotifyMask on the root reports a MapNotify for each of its children.
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    // Passing True discards events already queued, so only maps after this call count.
    XSync(d, True);
}

bool X11Client::wait_for_map(pid_t pid, std::chrono::milliseconds limit, const std::string& title) {
    auto* d = x(display_);
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Queued events are drained first, and events for other windows are dropped. Then the
        // connection's socket is polled for whatever time remains, and the loop repeats.
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == MapNotify && belongs_to(event.xmap.window, pid, title)) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{.fd = ConnectionNumber(d), .events = POLLIN, .revents = 0};
        poll(&p, 1, static_cast<int>(left.count()));
    }
}

void X11Client::resize(unsigned long window, int width, int height) {
    XResizeWindow(x(display_), window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // XFlush sends the request without waiting for a reply.
    XFlush(x(display_));
}

void X11Client::unmap(unsigned long window) {
    XUnmapWindow(x(display_), window);
    XFlush(x(display_));
}

void X11Client::request_close(unsigned long window) {
    auto* d = x(display_);
    // The ICCCM close request: a WM_PROTOCOLS client message whose first item is the
    // WM_DELETE_WINDOW atom and whose second is the timestamp.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
}

WebDriver::WebDriver(DesktopSession& session, const std::vector<std::string>& program_args,
                     const std::string& binary) {
    // Each failure step fills failure_ and returns, so ready() stays false.
    if (!executable_on_path("WebKitWebDriver")) {
        failure_ = "WebKitWebDriver is not installed (scripts/setup installs webkit2gtk-driver)";
        tool_missing_ = true;
        return;
    }
    const auto port = free_loopback_port(SOCK_STREAM);
    base_ = "http://127.0.0.1:" + std::to_string(port);
    driver_ =
        std::make_unique<Process>(std::vector<std::string>{"WebKitWebDriver", "--host=127.0.0.1",
                                                           "--port=" + std::to_string(port)},
                                  session.environment(), session.home() / "webdriver.log");
    // eventually runs with its default limit and polls /status until some JSON answer comes back.
    if (!eventually([&] { return send("GET", "/status", nullptr).has_value(); })) {
        failure_ = "WebKitWebDriver did not answer";
        return;
    }
    // The browser options' args begin with --automation and the same test arguments start_program
    // uses; program_args are appended after them.
    Json args = Json::array({"--automation", kUdpAnyPort, local_update_host(),
                             "--test-startup-datagram-to=127.0.0.1:" +
                                 std::to_string(session.startup_datagram_port())});
    for (const auto& a : program_args) args.push_back(a);
    const Json capabilities = {
        {"capabilities",
         {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
    const auto created = send("POST", "/session", capabilities);
    // A W3C WebDriver new-session reply carries the session id under value.sessionId; any other
    // reply is dumped into failure_.
    if (created && created->contains("value") && (*created)["value"].contains("sessionId"))
        session_id_ = (*created)["value"]["sessionId"].get<std::string>();
    else
        failure_ = "no session: " + (created ? created->dump() : std::string("no answer"));
}

WebDriver::~WebDriver() {
    // Only the driver process is killed; the session is not ended through the protocol first.
    if (driver_) driver_->kill_now();
}

std::optional<Json> WebDriver::send(const std::string& method, const std::string& path,
                                    const Json& body) {
    const std::string headers[] = {"Content-Type: application/json"};
    // A null body sends the request without a body.
    const auto text = body.is_null() ? std::string() : body.dump();
    const auto response = tavori_core::http::request(
        method, base_ + path, body.is_null() ? std::nullopt : std::optional<std::string_view>(text),
        headers, 60s);
    if (!response) return std::nullopt;
    // Parsing without exceptions turns a reply that is not JSON into nullopt, the same result as
    // no reply.
    auto parsed = Json::parse(response->body.begin(), response->body.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

Json WebDriver::execute_async(const std::string& script, const Json& args) {
    const auto answer = send("POST", "/session/" + session_id_ + "/execute/async",
                             {{"script", script}, {"args", args.is_null() ? Json::array() : args}});
    // A JSON null means no usable reply, which cannot be told apart from a script that resolved
    // with null.
    if (!answer || !answer->contains("value")) return nullptr;
    return (*answer)["value"];
}

bool WebDriver::switch_to_frame(int index) {
    const auto answer = send("POST", "/session/" + session_id_ + "/frame", {{"id", index}});
    // The W3C frame command answers with a null value on success.
    return answer && answer->contains("value") && (*answer)["value"].is_null();
}

bool WebDriver::switch_to_page() {
    // An id of null switches back to the top-level page.
    const auto answer = send("POST", "/session/" + session_id_ + "/frame", {{"id", nullptr}});
    return answer && answer->contains("value") && (*answer)["value"].is_null();
}

}  // namespace velantrix_tavori_test
