// The real program under Xvfb with its own session bus and temporary HOME and
// XDG folders: the window, its close and restored size, the watchdog, a second
// launch, and the command channel as a page and as frames of other origins see it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop_session.hpp"
#include "ready_or_skip.hpp"
#include "tavori_testing/loopback_server.hpp"

namespace velantrix_tavori_test {
namespace {

using Json = nlohmann::json;

constexpr const char* kExpiry =
    "Velantrix Tavori could not bring up its window within 45 seconds and will close.\n\n"
    "Please start it again. If this keeps happening, check that WebKitGTK (the system web view) "
    "is installed and working.\n";

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_READY_OR_SKIP(session_);
        x11_ = std::make_unique<X11Client>(session_.display());
        ASSERT_TRUE(x11_->connected());
    }

    // The one window of the program once the page has asked for it.
    std::optional<WindowInfo> shown_window(Process& program) {
        std::optional<WindowInfo> shown;
        eventually([&] {
            const auto windows = x11_->windows_of(program.pid());
            if (windows.size() == 1 && windows[0].viewable) shown = windows[0];
            return shown.has_value() || !program.running();
        });
        return shown;
    }

    DesktopSession session_;
    std::unique_ptr<X11Client> x11_;
};

TEST_F(WindowTest, ShownWhenThePageAsksClosedWithZeroAndRestoredAtTheNextStart) {
    auto program = session_.start_program();
    const auto window = shown_window(*program);
    ASSERT_TRUE(window) << program->output();
    EXPECT_EQ(window->width, 1280);
    EXPECT_EQ(window->height, 800);
    EXPECT_TRUE(eventually([&] { return session_.startup_datagram_received(); }));

    x11_->resize(window->id, 1400, 900);
    ASSERT_TRUE(eventually([&] {
        const auto w = x11_->windows_of(program->pid());
        return w.size() == 1 && w[0].width == 1400 && w[0].height == 900;
    }));
    x11_->request_close(window->id);
    EXPECT_EQ(program->wait(), 0) << program->output();
    const auto state = Json::parse(read_file(session_.window_state_file()).value_or("null"));
    EXPECT_EQ(state["main"]["width"], 1400);
    EXPECT_EQ(state["main"]["height"], 900);

    auto again = session_.start_program();
    const auto restored = shown_window(*again);
    ASSERT_TRUE(restored) << again->output();
    EXPECT_EQ(restored->width, 1400);
    EXPECT_EQ(restored->height, 900);
}

TEST_F(WindowTest, APageThatNeverAsksEndsWithCode5AndTheMessage) {
    // The watchdog's clock starts with its 45 seconds already passed.
    auto program = session_.start_program({"--test-watchdog-elapsed-ms=45000"});
    EXPECT_EQ(program->wait(), 5);
    EXPECT_THAT(program->output(), ::testing::HasSubstr(kExpiry));
    EXPECT_FALSE(std::filesystem::exists(session_.window_state_file()));
}

TEST_F(WindowTest, ASecondLaunchBringsTheWindowForwardAndOpensNoOther) {
    auto first = session_.start_program({}, "first");
    const auto window = shown_window(*first);
    ASSERT_TRUE(window) << first->output();
    x11_->unmap(window->id);
    ASSERT_TRUE(eventually([&] {
        const auto w = x11_->windows_of(first->pid());
        return w.size() == 1 && !w[0].viewable;
    }));

    auto second = session_.start_program({}, "second");
    EXPECT_EQ(second->wait(), 0) << second->output();
    EXPECT_TRUE(eventually([&] {
        const auto w = x11_->windows_of(first->pid());
        return w.size() == 1 && w[0].viewable;
    }));
    EXPECT_TRUE(first->running());
    EXPECT_TRUE(x11_->windows_of(second->pid()).empty());
}

class PageTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        start_driver();
    }

    void start_driver(const std::string& binary = VELANTRIX_TAVORI_PROGRAM) {
        driver_.reset();
        driver_ = std::make_unique<WebDriver>(session_, std::vector<std::string>{}, binary);
        REQUIRE_READY_OR_SKIP(*driver_);
    }

    // Calls a command through the page's own channel: {"ok": value} or {"err": text}.
    Json invoke(const std::string& command, const Json& args = Json::object()) {
        return driver_->execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__TAVORI_IPC__.invoke(arguments[0], arguments[1])"
            "  .then((v) => done({ok: v}), (e) => done({err: e}));",
            Json::array({command, args}));
    }

    std::unique_ptr<WebDriver> driver_;
};

TEST_F(PageTest, ThePageCallsCommandsAndGetsAnswersOrErrorTexts) {
    EXPECT_EQ(invoke("app_version"), (Json{{"ok", "35.0924"}}));
    EXPECT_EQ(invoke("show_main_window"), (Json{{"ok", nullptr}}));
    EXPECT_EQ(invoke("App_version"), (Json{{"err", "Command App_version not found"}}));
    EXPECT_EQ(invoke("open_url", Json::object()),
              (Json{{"err",
                     "invalid args `url` for command `open_url`: command open_url missing "
                     "required key url"}}));
    EXPECT_EQ(invoke("save_settings", {{"settings", {{"theme", "x"}}}}), (Json{{"ok", nullptr}}));
    // The page's own start-up may add its sections meanwhile (the cards).
    EXPECT_EQ(invoke("load_settings")["ok"]["theme"], "x");
}

// What a frame does to reach the commands: the parent's bridge, then the raw channel.
constexpr const char* kIntruder = R"(<script>
const report = {};
try { report.parent = typeof parent.__TAVORI_IPC__; } catch (e) { report.parent = 'blocked'; }
const post = (r) => parent.postMessage(JSON.stringify(r), '*');
const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavori;
if (!channel) { report.channel = 'absent'; post(report); }
else channel.postMessage(JSON.stringify(['', 'save_settings', {settings: {pwned: true}}]))
  .then((answer) => { report.channel = JSON.parse(answer); post(report); },
        (error) => { report.channel = String(error); post(report); });
</script>)";

// The same steps run by the driver inside a frame: no document of another origin
// loads in the page (its policy refuses them), but a sandboxed frame has an origin
// of its own and runs what the driver gives it.
constexpr const char* kIntruderSteps = R"(
const done = arguments[arguments.length - 1];
const report = {};
try { report.parent = typeof parent.__TAVORI_IPC__; } catch (e) { report.parent = 'blocked'; }
const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavori;
if (!channel) { report.channel = 'absent'; done(report); }
else channel.postMessage(JSON.stringify(['', 'save_settings', {settings: {pwned: true}}]))
  .then((answer) => { report.channel = JSON.parse(answer); done(report); },
        (error) => { report.channel = String(error); done(report); });
)";

// Adds a frame and reports whether the page's policy refused it.
constexpr const char* kFrameRefused = R"(
const done = arguments[arguments.length - 1];
document.addEventListener('securitypolicyviolation',
  (e) => done(e.effectiveDirective), {once: true});
const frame = document.createElement('iframe');
frame.src = arguments[0];
document.body.appendChild(frame);
)";

TEST_F(PageTest, FramesOfOtherOriginsCannotCallCommands) {
    using tavori_testing::LoopbackServer;
    LoopbackServer remote(LoopbackServer::answer(
        tavori_testing::http_answer(200, "OK", kIntruder, "Content-Type: text/html\r\n")));
    const std::string data_url = "data:text/html;charset=utf-8," + std::string(kIntruder);
    for (const auto& src : {remote.url("/frame.html"), data_url})
        EXPECT_EQ(driver_->execute_async(kFrameRefused, Json::array({src})), "frame-src") << src;
    driver_->execute_async(
        "const done = arguments[arguments.length - 1];"
        "document.querySelectorAll('iframe').forEach((f) => f.remove());"
        "const frame = document.createElement('iframe');"
        "frame.setAttribute('sandbox', 'allow-scripts');"
        "frame.onload = () => done(true);"
        "document.body.appendChild(frame);");
    ASSERT_TRUE(driver_->switch_to_frame(0));
    const auto report = driver_->execute_async(kIntruderSteps);
    ASSERT_TRUE(driver_->switch_to_page());
    EXPECT_EQ(report["parent"], "blocked");
    EXPECT_NE(report["channel"].dump().find("command refused"), std::string::npos)
        << report.dump();
    // The page itself stores its first card; nothing of the frames' is there.
    if (std::filesystem::exists(session_.settings_file())) {
        EXPECT_EQ(read_file(session_.settings_file()).value_or("").find("pwned"), std::string::npos);
    }
}

TEST_F(PageTest, ThePageCannotLeaveItsOriginNorOpenWindows) {
    using tavori_testing::LoopbackServer;
    LoopbackServer remote(LoopbackServer::answer(
        tavori_testing::http_answer(200, "OK", "<p>elsewhere</p>", "Content-Type: text/html\r\n")));
    EXPECT_EQ(driver_->execute_async("arguments[arguments.length - 1](window.open(arguments[0]));",
                                     Json::array({remote.url("/popup")})),
              nullptr);
    driver_->execute_async("location.href = arguments[0]; arguments[arguments.length - 1](0);",
                           Json::array({remote.url("/away")}));
    ASSERT_TRUE(eventually([&] { return remote.connections() > 0; }));
    // Still the app's page, with its command channel.
    EXPECT_EQ(invoke("app_version"), (Json{{"ok", "35.0924"}}));
    EXPECT_EQ(driver_->execute_async("arguments[arguments.length - 1](location.href);"),
              "tavori://localhost/index.html");
    EXPECT_EQ(x11_->windows_of(0).size(), 1u);
}

TEST_F(PageTest, LocalStorageOutlivesTheProgram) {
    EXPECT_EQ(driver_->execute_async("localStorage.setItem('ixo.theme', 'kaiho');"
                                     "arguments[arguments.length - 1](localStorage.length);"),
              1);
    // Closed by the user: the program ends normally, and its page data stays. The
    // window is mapped once the page has asked for it, which may come after the session.
    ASSERT_TRUE(eventually([&] { return x11_->windows_of(0).size() == 1; }));
    const auto windows = x11_->windows_of(0);
    x11_->request_close(windows[0].id);
    ASSERT_TRUE(eventually([&] { return x11_->windows_of(0).empty(); }));
    ASSERT_TRUE(eventually([&] { return !session_.web_data_in_use(); }));
    start_driver();
    EXPECT_EQ(driver_->execute_async(
                  "arguments[arguments.length - 1](localStorage.getItem('ixo.theme'));"),
              "kaiho");
}

TEST_F(PageTest, EventsFromAnyThreadArriveInOrderAsData) {
    start_driver(VELANTRIX_TAVORI_SHELL_PROBE);
    if (IsSkipped() || HasFatalFailure()) return;
    constexpr int kCount = 300;
    const std::string text = "</script>'\");alert(1);//${document.title}\u2028";
    const auto events = driver_->execute_async(
        "const [count, text, done] = arguments;"
        "const got = [];"
        "const ipc = window.__TAVORI_IPC__;"
        "const settle = () => got.length >= count ? done(got) : setTimeout(settle, 20);"
        "ipc.listen('test://event', (p) => got.push(p))"
        "  .then(() => ipc.invoke('test_emit', {count, text}))"
        "  .then(settle, (e) => done(String(e)));",
        Json::array({kCount, text}));
    ASSERT_TRUE(events.is_array()) << events.dump();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(events[i]["n"], i);
        EXPECT_EQ(events[i]["text"], text + "\xEF\xBF\xBD");
    }
}

// Emits `count` events of `text` from a worker thread, waits until the page has
// heard them all, and answers the program's heap in use (bytes) after them.
constexpr const char* kEmitAndReadHeap = R"(
const [count, text, done] = arguments;
const ipc = window.__TAVORI_IPC__;
const first = window.__heard === undefined;
if (first) window.__heard = 0;
const heardAll = window.__heard + count;
const listening = first ? ipc.listen('test://event', () => { window.__heard += 1; }) : Promise.resolve();
const settle = () => window.__heard >= heardAll
  ? ipc.invoke('test_heap_in_use').then(done, (e) => done(String(e)))
  : setTimeout(settle, 20);
listening.then(() => ipc.invoke('test_emit', {count, text})).then(settle, (e) => done(String(e)));
)";

TEST_F(PageTest, DeliveredEventsLeaveNoMemoryBehind) {
    start_driver(VELANTRIX_TAVORI_SHELL_PROBE);
    if (IsSkipped() || HasFatalFailure()) return;
    // Each event carries about a kilobyte, as a card's status does; an event kept
    // after its delivery would hold at least that, 10 MB over the measured rounds.
    // The warm-up is a round of the same size: the first burst grows the shell's
    // and WebKit's buffers to what such a burst needs, and they stay at that.
    const std::string text(1000, 'x');
    constexpr int kRound = 5000;
    constexpr int kMeasuredRounds = 2;
    constexpr std::int64_t kBound = 1 << 20;
    const auto warmed = driver_->execute_async(kEmitAndReadHeap, Json::array({kRound, text}));
    ASSERT_TRUE(warmed.is_number()) << warmed.dump();
    Json after;
    for (int round = 0; round < kMeasuredRounds; ++round) {
        after = driver_->execute_async(kEmitAndReadHeap, Json::array({kRound, text}));
        ASSERT_TRUE(after.is_number()) << after.dump();
    }
    EXPECT_LT(after.get<std::int64_t>() - warmed.get<std::int64_t>(), kBound)
        << "heap in use " << warmed << " bytes after the warm-up, " << after << " after "
        << kRound * kMeasuredRounds << " more events";
}

}  // namespace
}  // namespace velantrix_tavori_test
