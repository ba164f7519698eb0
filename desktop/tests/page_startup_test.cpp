// The real program with its real page under Xvfb, in a temporary HOME that holds a
// settings document: the page asks for its window in time, loads the document and
// comes up behind its splash, and writes nothing while starting.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop_session.hpp"
#include "ready_or_skip.hpp"

namespace velantrix_tavori_test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class PageStartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_READY_OR_SKIP(session_);
        x11_ = std::make_unique<X11Client>(session_.display());
        ASSERT_TRUE(x11_->connected());
    }

    DesktopSession session_;
    std::unique_ptr<X11Client> x11_;
};

TEST_F(PageStartupTest, ThePageAsksForItsWindowBeforeTheWatchdogLooks) {
    write_file(session_.settings_file(), R"({"language": "fr"})");
    // The watchdog counts 30 of its 45 seconds as passed, so it looks 15 s after the start.
    const auto started = std::chrono::steady_clock::now();
    x11_->watch_maps();
    auto program = session_.start_program({"--test-watchdog-elapsed-ms=30000"});
    ASSERT_TRUE(x11_->wait_for_map(program->pid(), 30s)) << program->output();

    std::this_thread::sleep_until(started + 17s);
    ASSERT_TRUE(program->running()) << program->output();
    const auto windows = x11_->windows_of(program->pid());
    ASSERT_EQ(windows.size(), 1u);
    x11_->request_close(windows[0].id);
    EXPECT_EQ(program->wait(), 0) << program->output();
}

// Waits in the page until the start-up has ended and the splash has gone.
constexpr const char* kWhenUp =
    "const done = arguments[arguments.length - 1];"
    "const look = () => document.getElementById('ta-shell') && "
    "!document.getElementById('ta-splash')"
    "  ? done({lang: document.documentElement.lang, locale: localStorage.getItem('ixo.locale')})"
    "  : setTimeout(look, 20);"
    "look();";

TEST_F(PageStartupTest, ThePageComesUpWithTheSettingsDocumentOrWithoutIt) {
    const struct {
        const char* name;
        const char* document;
        Json seen;
    } cases[] = {
        // In this order: the web view's storage outlives each run. After a failed load
        // the page writes nothing; a readable document keeps what it held (the page
        // stores its cards again after its start-up zone search).
        {"no valid JSON", R"({"language": "de",)", {{"lang", "en"}, {"locale", nullptr}}},
        {"a document",
         R"({"language": "de", "mixerOpen": true, "players": [{"id": "c1", "name": "Den", "ip": ""}]})",
         {{"lang", "de"}, {"locale", "de"}}},
    };
    const auto kept = [](const std::optional<std::string>& after) {
        const Json parsed = Json::parse(after.value_or("null"), nullptr, false);
        if (!parsed.is_object() || parsed.value("language", "") != "de" ||
            parsed.value("mixerOpen", false) != true || !parsed.contains("players"))
            return false;
        const Json& card = parsed["players"].at(0);
        return card.value("id", "") == "c1" && card.value("name", "") == "Den";
    };
    for (const auto& c : cases) {
        write_file(session_.settings_file(), c.document);
        {
            WebDriver driver(session_, {});
            REQUIRE_READY_OR_SKIP(driver);
            EXPECT_EQ(driver.execute_async(kWhenUp), c.seen) << c.name;
            const auto windows = x11_->windows_of(0);
            ASSERT_EQ(windows.size(), 1u) << c.name;
            EXPECT_TRUE(windows[0].viewable) << c.name;
            x11_->request_close(windows[0].id);
            ASSERT_TRUE(eventually([&] { return x11_->windows_of(0).empty(); })) << c.name;
            ASSERT_TRUE(eventually([&] { return !session_.web_data_in_use(); })) << c.name;
        }
        const auto after = read_file(session_.settings_file());
        if (c.seen["lang"] == "en")
            EXPECT_EQ(after, c.document) << c.name;
        else
            EXPECT_TRUE(kept(after)) << c.name << ": " << after.value_or("(none)");
    }
}

}  // namespace
}  // namespace velantrix_tavori_test
