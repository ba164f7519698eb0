// The command dispatcher and the general commands, through a shell without a
// display: names, argument errors (the body never runs), and each body.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "tavori_core/config.hpp"
#include "tavori_testing/loopback_server.hpp"
#include "test_env.hpp"
#include "velantrix_tavori_lib/lib.hpp"
#include "velantrix_tavori_lib/startup_guard.hpp"

namespace velantrix_tavori_test {
namespace {

using velantrix_tavori_lib::shell::Answer;
using velantrix_tavori_lib::startup_guard::MAIN_SHOWN;

// Each test gets a fresh HOME and a bin folder placed first on PATH, holding the fake opener whose
// record lands in opened_file(). open_url therefore reaches the fake and not a system opener.
class DispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // MAIN_SHOWN is process-wide and would otherwise carry over from an earlier test.
        MAIN_SHOWN.store(false);
        main_ = &app_.add_window("main");
        write_fake_opener(bin_.path());
    }

    // The same path under HOME that DesktopSession::settings_file builds.
    std::filesystem::path settings_file() const {
        return home_.path() / "Library/Application Support/Tessaloran/Velantrix/Tavori" /
               "settings.json";
    }
    std::filesystem::path opened_file() const { return bin_.path() / "opened"; }

    TempDir home_;
    TempDir bin_;
    // Declared after the TempDir members so their paths exist first. Destruction in reverse order
    // restores the environment before the folders are removed.
    ScopedEnv home_env_{"HOME", home_.path().string()};
    ScopedEnv path_env_{"PATH", bin_.path().string() + ":" + getenv("PATH")};
    FakeApp app_;
    FakeWindow* main_ = nullptr;
};

TEST_F(DispatchTest, NamesOutsideTheTableAreNotHandled) {
    // Names must match the table exactly and with the same case: a changed case, surrounding
    // spaces, a newline, a short prefix and the empty name are all unhandled and get no answer.
    for (const char* name : {"App_version", "app_version ", " app_version", "app_versio", "",
                             "Sonos_discover", "check_update ", "show_main_window\n"}) {
        const auto outcome = call(app_, name);
        EXPECT_FALSE(outcome.handled) << name;
        EXPECT_FALSE(outcome.answer.has_value()) << name;
    }
}

TEST(AnswerGuarded, ABodyThatThrowsAnswersItsError) {
    // A value is passed through unchanged. A std::exception's message is appended after "failed:
    // ", and a throw of a non-exception such as an int gives the message without detail.
    EXPECT_EQ(velantrix_tavori_lib::answer_guarded("load_settings", [] { return Answer(true); }),
              Answer(true));
    EXPECT_EQ(velantrix_tavori_lib::answer_guarded(
                  "load_settings", []() -> Answer { throw std::runtime_error("disk on fire"); }),
              Answer(std::unexpected(std::string("command load_settings failed: disk on fire"))));
    EXPECT_EQ(velantrix_tavori_lib::answer_guarded("save_settings", []() -> Answer { throw 5; }),
              Answer(std::unexpected(std::string("command save_settings failed"))));
}

struct Rejection {
    const char* command;
    Json args;
    const char* error;
};

TEST_F(DispatchTest, ArgumentErrorsRejectAndTheBodyNeverRuns) {
    // A missing key, null args, array args and a wrong-case key all give the same missing-key
    // text. A wrong value type names the JSON type it found.
    const Rejection cases[] = {
        {"open_url", Json::object(),
         "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {"open_url", nullptr,
         "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {"open_url", Json::array({"http://a/"}),
         "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {"open_url",
         {{"URL", "http://a/"}},
         "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {"open_url",
         {{"url", nullptr}},
         "invalid args `url` for command `open_url`: invalid type: null, expected a string"},
        {"open_url",
         {{"url", 5}},
         "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
        {"open_url",
         {{"url", Json::array({"http://a/"})}},
         "invalid args `url` for command `open_url`: invalid type: sequence, expected a string"},
        {"probe_url",
         {{"url", true}},
         "invalid args `url` for command `probe_url`: invalid type: boolean `true`, expected a "
         "string"},
        {"probe_url", Json::object(),
         "invalid args `url` for command `probe_url`: command probe_url missing required key url"},
        {"save_settings", Json::object(),
         "invalid args `settings` for command `save_settings`: command save_settings missing "
         "required key settings"},
        {"save_settings",
         {{"theme", "x"}},
         "invalid args `settings` for command `save_settings`: command save_settings missing "
         "required key settings"},
    };
    for (const auto& c : cases) {
        const auto outcome = call(app_, c.command, c.args);
        ASSERT_TRUE(outcome.handled) << c.command;
        ASSERT_TRUE(outcome.answer.has_value()) << c.command;
        ASSERT_FALSE(outcome.answer->has_value()) << c.command << " " << c.args.dump();
        EXPECT_EQ(outcome.answer->error(), c.error);
    }
    // With no settings file and no opener record, none of the rejected commands ran its body.
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
    EXPECT_FALSE(std::filesystem::exists(opened_file()));
}

TEST_F(DispatchTest, AppVersionIsTheConstantAndIgnoresArguments) {
    // An empty object, null and an unknown key all get the same constant.
    for (const Json& args : {Json::object(), Json(nullptr), Json{{"x", 1}}}) {
        const auto outcome = call(app_, "app_version", args);
        ASSERT_TRUE(outcome.handled);
        EXPECT_EQ(outcome.answer, Answer(Json("35.0924")));
    }
}

TEST_F(DispatchTest, ShowMainWindowShowsThenFocusesAndSetsTheFlag) {
    EXPECT_EQ(call(app_, "show_main_window").answer, Answer(Json(nullptr)));
    // Every call asks for show and then focus, even when the window is already shown.
    EXPECT_THAT(main_->requests, ::testing::ElementsAre("show", "focus"));
    EXPECT_TRUE(MAIN_SHOWN.load());
    // Already visible: the same again, and the flag stays set.
    EXPECT_EQ(call(app_, "show_main_window").answer, Answer(Json(nullptr)));
    EXPECT_THAT(main_->requests, ::testing::ElementsAre("show", "focus", "show", "focus"));
    EXPECT_TRUE(MAIN_SHOWN.load());
}

TEST_F(DispatchTest, ShowMainWindowFailuresLeaveTheFlagUnset) {
    main_->fail_show = "show failed";
    // A failed show stops before focus is requested.
    EXPECT_EQ(call(app_, "show_main_window").answer, Answer(std::unexpected("show failed")));
    EXPECT_THAT(main_->requests, ::testing::ElementsAre("show"));
    main_->fail_show.reset();
    main_->fail_focus = "focus failed";
    EXPECT_EQ(call(app_, "show_main_window").answer, Answer(std::unexpected("focus failed")));
    // A failed focus after a successful show still leaves the flag unset; it is set only when both
    // succeed.
    EXPECT_FALSE(MAIN_SHOWN.load());
}

TEST_F(DispatchTest, ShowMainWindowWithoutTheWindow) {
    FakeApp bare;
    // Only a window named "main" counts, so "other" gives the not-found error.
    bare.add_window("other");
    EXPECT_EQ(call(bare, "show_main_window").answer,
              Answer(std::unexpected("main window not found")));
    EXPECT_FALSE(MAIN_SHOWN.load());
}

TEST_F(DispatchTest, OpenUrlRefusesEverySchemeButHttpAndHttps) {
    // The scheme check is exact and case-sensitive, so upper case, "http:/" and a leading space
    // all fail, and no opener is started.
    for (const char* url : {"HTTP://example.com/", "Https://example.com/", "ftp://example.com/",
                            "mailto:someone@example.com", "http:/x", "", " http://x/",
                            "file:///etc/passwd", "javascript:alert(1)"}) {
        EXPECT_EQ(call(app_, "open_url", {{"url", url}}).answer,
                  Answer(std::unexpected("only http(s) URLs are allowed")))
            << url;
    }
    EXPECT_FALSE(std::filesystem::exists(opened_file()));
}

TEST_F(DispatchTest, OpenUrlStartsTheOpenerWithOneArgumentAndNoOtherDescriptors) {
    // A descriptor without close-on-exec, as a listening socket of a server might be.
    const int inherited = fcntl(open("/dev/null", O_RDONLY), F_DUPFD, 40);
    ASSERT_GE(inherited, 40);
    const std::string url = "http://";  // the scheme alone is accepted
    EXPECT_EQ(call(app_, "open_url", {{"url", url}}).answer, Answer(Json(nullptr)));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(opened_file()); }));
    const auto record = read_file(opened_file()).value_or("");
    EXPECT_THAT(record, ::testing::HasSubstr("arg http://\n"));
    for (const char* standard : {"fd 0\n", "fd 1\n", "fd 2\n"})
        EXPECT_THAT(record, ::testing::HasSubstr(standard));
    EXPECT_THAT(record,
                ::testing::Not(::testing::HasSubstr("fd " + std::to_string(inherited) + "\n")));
    close(inherited);

    std::filesystem::remove(opened_file());
    // Spaces, '&' and "$(...)" must reach the opener as one argument, unchanged.
    const std::string spaced = "https://example.com/a b?q=1&r=$(echo no)";
    EXPECT_EQ(call(app_, "open_url", {{"url", spaced}}).answer, Answer(Json(nullptr)));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(opened_file()); }));
    const auto args = read_file(opened_file()).value_or("");
    EXPECT_THAT(args, ::testing::EndsWith("arg " + spaced + "\n"));
}

TEST_F(DispatchTest, OpenUrlAnswersTheSystemTextWhenTheOpenerIsMissing) {
    // PATH now holds only HOME, where no opener exists, and the answer is the system's text for
    // ENOENT.
    ScopedEnv no_opener("PATH", home_.path().string());
    const auto outcome = call(app_, "open_url", {{"url", "https://example.com/"}});
    ASSERT_TRUE(outcome.answer.has_value());
    ASSERT_FALSE(outcome.answer->has_value());
    EXPECT_EQ(outcome.answer->error(), "No such file or directory");
}

TEST_F(DispatchTest, ProbeUrlIsTrueForTwoAndThreeHundredsOnly) {
    using tavori_testing::LoopbackServer;
    // A 302 answer counts as true and a 404 as false. An ftp URL is false without any server.
    LoopbackServer found(LoopbackServer::answer(tavori_testing::http_answer(302, "Found", "")));
    LoopbackServer missing(
        LoopbackServer::answer(tavori_testing::http_answer(404, "Not Found", "")));
    EXPECT_EQ(call(app_, "probe_url", {{"url", found.url()}}).answer, Answer(Json(true)));
    EXPECT_EQ(call(app_, "probe_url", {{"url", missing.url()}}).answer, Answer(Json(false)));
    EXPECT_EQ(call(app_, "probe_url", {{"url", "ftp://127.0.0.1/"}}).answer, Answer(Json(false)));
}

TEST_F(DispatchTest, SettingsLoadAndSaveGoThroughTheSettingsDocument) {
    // With no settings file, load gives an empty object.
    EXPECT_EQ(call(app_, "load_settings").answer, Answer(Json::object()));
    const Json stored = {{"theme", "a"}, {"udp", {{"port", 9257}, {"enabled", true}}}};
    ASSERT_TRUE(tavori_core::config::save(stored));

    // The save keeps the stored "udp" key and replaces "theme", so the given keys merge into the
    // stored document.
    EXPECT_EQ(call(app_, "save_settings", {{"settings", {{"theme", "x"}}}}).answer,
              Answer(Json(nullptr)));
    const Json merged = {{"theme", "x"}, {"udp", {{"port", 9257}, {"enabled", true}}}};
    EXPECT_EQ(call(app_, "load_settings").answer, Answer(merged));

    // Any value, null included, is handed to the save as it is.
    EXPECT_EQ(call(app_, "save_settings", {{"settings", nullptr}}).answer, Answer(Json(nullptr)));
    EXPECT_EQ(read_file(settings_file()), "null");
    // A non-object value replaces the whole document, and load returns it as saved.
    EXPECT_EQ(call(app_, "save_settings", {{"settings", 7}}).answer, Answer(Json(nullptr)));
    EXPECT_EQ(call(app_, "load_settings").answer, Answer(Json(7)));
}

TEST_F(DispatchTest, SettingsErrorsAreAnsweredUnchanged) {
    // Both commands return the same parse error prefixed by the path, and the save leaves the
    // broken file untouched.
    write_file(settings_file(), "{not json");
    const std::string unreadable =
        settings_file().string() +
        ": not valid JSON: parse error at line 1, column 3: syntax error while parsing object key "
        "- invalid literal; last read: '{no'; expected string literal";
    for (const auto& [command, args] :
         {std::pair{"load_settings", Json::object()},
          std::pair{"save_settings", Json{{"settings", {{"theme", "x"}}}}}}) {
        const auto answer = call(app_, command, args).answer;
        ASSERT_TRUE(answer && !answer->has_value()) << command;
        EXPECT_EQ(answer->error(), unreadable) << command;
    }
    EXPECT_EQ(read_file(settings_file()), "{not json");
}

}  // namespace
}  // namespace velantrix_tavori_test
