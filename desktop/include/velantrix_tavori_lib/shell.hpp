#pragma once
// The desktop shell as the application sees it: windows by label, events to the
// page, exit with a code, managed state by type, and the handlers start-up
// installs. The GTK + WebKitGTK implementation sits behind this interface, so the
// command bodies and the dispatcher run against a fake in tests, without a display.
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "velantrix_tavori_lib/manifest.hpp"
#include "velantrix_tavori_lib/shell/managed_state.hpp"
#include "velantrix_tavori_lib/shell/responder.hpp"

namespace velantrix_tavori_lib::shell {

using Json = nlohmann::json;  // what the page sends

// One page command call: its name, the argument object as sent, and the channel
// that takes its one answer.
struct Invoke {
    std::string command;
    Json args;
    Responder responder;
};

enum class WindowEvent { CloseRequested, Destroyed };

class App;

class Window {
  public:
    virtual ~Window() = default;
    // The application the window belongs to.
    virtual App& app() = 0;
    virtual const std::string& label() const = 0;
    virtual std::expected<void, std::string> show() = 0;
    virtual std::expected<void, std::string> unminimize() = 0;
    virtual std::expected<void, std::string> set_focus() = 0;
};

class App {
  public:
    virtual ~App() = default;
    // The window with this label; nullptr when there is none.
    virtual Window* get_window(std::string_view label) = 0;
    // Sends an event to every web view of the application. Callable from any
    // thread: events reach the page in the order they were emitted.
    virtual void emit(std::string_view name, const Value& payload) = 0;
    // The same for an event of a remote-control server, which outside equipment
    // may send at any rate: the GTK shell bounds how many wait for the page.
    virtual void emit_remote(std::string_view name, const Value& payload) { emit(name, payload); }
    // Ends the application with this exit code (the GTK shell does not return).
    virtual void exit(int code) = 0;
    virtual ManagedState& state() = 0;
    // Runs `work` on the window's event loop, after what was posted before it;
    // callable from any thread. A shell without an event loop runs it at once.
    virtual void run_on_main(std::function<void()> work) { work(); }
};

using SecondInstanceHandler =
    std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
using WindowEventHandler = std::function<void(Window&, WindowEvent)>;
using SetupHandler = std::function<std::expected<void, std::string>(App&)>;
// Returns true when it took the call (and answers it, now or later); false
// leaves the call to the shell, which rejects it as not found.
using InvokeHandler = std::function<bool(App&, Invoke&)>;

// What start-up configures before the event loop runs.
struct Builder {
    SecondInstanceHandler second_instance;  // set: single instance
    bool persist_window_state = false;
    WindowEventHandler window_event;
    std::shared_ptr<ManagedState> state = std::make_shared<ManagedState>();
    SetupHandler setup;
    InvokeHandler invoke;
    // Lets WebKitWebDriver drive the main view (the program's --automation flag).
    bool automation = false;
};

// Runs the window event loop for this manifest: returns the exit status when the
// loop ends, or an error text when it could not run.
std::expected<int, std::string> run(const manifest::AppContext& context, Builder builder, int argc,
                                    char** argv);

}  // namespace velantrix_tavori_lib::shell
