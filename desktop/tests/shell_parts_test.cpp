// The display-free parts of the shell: the command channel's messages and
// script, the app's origin and asset paths, the window-state file, and which
// graphics devices render on the CPU.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/app_origin.hpp"
#include "shell/bridge.hpp"
#include "shell/rendering.hpp"
#include "shell/window_state.hpp"
#include "test_env.hpp"

namespace velantrix_tavori_test {
namespace {

namespace bridge = velantrix_tavori_lib::shell::bridge;
namespace origin = velantrix_tavori_lib::shell::app_origin;
namespace window_state = velantrix_tavori_lib::shell::window_state;
using Json = nlohmann::json;
using velantrix_tavori_lib::shell::Answer;

// The key each accepted message carries as its first element; decode_call is given it as the
// expected value, and the refusal cases below differ from it only in that element or in shape.
constexpr const char* kSecret = "00112233445566778899aabbccddeeff";

// An accepted message is a three-element JSON array of key, command name and argument object; with
// a matching key, decode_call hands back the name and the arguments unchanged.
TEST(Bridge, DecodesACallThatCarriesTheSecret) {
    const auto call = bridge::decode_call(
        R"(["00112233445566778899aabbccddeeff","open_url",{"url":"http://a/"}])", kSecret);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->command, "open_url");
    EXPECT_EQ(call->args, (Json{{"url", "http://a/"}}));
}

TEST(Bridge, LoneSurrogatesReadAsReplacementCharacters) {
    const struct {
        const char* name;
        const char* sent;  // the JSON text of one string, as JSON.stringify writes it
        const char* read;  // what the command receives, UTF-8
    } cases[] = {
        {.name = "lone high", .sent = R"("a\ud800b")", .read = "a\xEF\xBF\xBD" "b"},
        {.name = "lone low", .sent = R"("\udc00")", .read = "\xEF\xBF\xBD"},
        {.name = "high at the end", .sent = R"("x\uD83D")", .read = "x\xEF\xBF\xBD"},
        {.name = "two highs", .sent = R"("\ud83d\ud83d\ude00")", .read = "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {.name = "a pair stays", .sent = R"("\ud83d\ude00")", .read = "\xF0\x9F\x98\x80"},
        {.name = "escaped backslash", .sent = R"("\\ud800")", .read = "\\ud800"},
        {.name = "other escapes", .sent = R"("\"\n\u00e9")", .read = "\"\n\xC3\xA9"},
    };
    // SCOPED_TRACE adds the case name to any failure inside this iteration, so a failing case can
    // be told apart without a separate test for each.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto call = bridge::decode_call(
            std::string(R"(["00112233445566778899aabbccddeeff","save_settings",{"settings":{"name":)") +
                c.sent + "}}]",
            kSecret);
        // decode_call returns an expected-style result; on failure its error text is streamed into
        // the assertion message.
        ASSERT_TRUE(call) << call.error();
        EXPECT_EQ(call->args["settings"]["name"], c.read);
    }
}

// Text that is not JSON, or JSON the parser rejects, fails with the parser's own message after a
// fixed prefix, which keeps such failures apart from kRefused, the error for well-formed but
// unacceptable messages.
TEST(Bridge, UnreadableMessagesSayWhy) {
    // Four hundred brackets that pair up correctly, 200 levels deep: the text is well-formed JSON,
    // so only the depth limit of 128 named in the expected error can reject it.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    const struct {
        std::string message;
        std::string error;
    } cases[] = {
        {"not json",
         "unreadable command message: parse error at line 1, column 2: syntax error while "
         "parsing value - invalid literal; last read: 'no'"},
        {"", "unreadable command message: parse error at line 1, column 1: syntax error while "
             "parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"[\"00112233445566778899aabbccddeeff\",\"save_settings\"," + deep + "]",
         "unreadable command message: nested deeper than 128 levels"},
        {"[30e1430]", "unreadable command message: number overflow parsing '30e1430'"},
    };
    for (const auto& c : cases) {
        const auto call = bridge::decode_call(c.message, kSecret);
        ASSERT_FALSE(call) << c.message;
        EXPECT_EQ(call.error(), c.error);
    }
}

// Every parseable message that is not a three-element array of the expected key, a string command
// and a third element gets the same kRefused error, so a wrong key, an empty or null key, a
// numeric command, a missing or extra element and an object in place of the array all look alike
// to the sender.
TEST(Bridge, RefusesEveryOtherMessage) {
    for (const std::string& message : {
             std::string(R"(["wrong","app_version",{}])"),
             std::string(R"(["","app_version",{}])"),
             std::string(R"([null,"app_version",{}])"),
             std::string(R"(["00112233445566778899aabbccddeeff",5,{}])"),
             std::string(R"(["00112233445566778899aabbccddeeff","app_version"])"),
             std::string(R"(["00112233445566778899aabbccddeeff","app_version",{},1])"),
             std::string(R"({"secret":"00112233445566778899aabbccddeeff"})"),
         }) {
        const auto call = bridge::decode_call(message, kSecret);
        ASSERT_FALSE(call) << message;
        EXPECT_EQ(call.error(), bridge::kRefused) << message;
    }
}

// A Responder destroyed without answering rejects with kNoAnswer through its callback. One that
// has answered sends nothing more, and neither it nor the object moved from it answers again.
// Trace: the resolve puts true first; at the closing brace destruction runs in reverse, so `moved`
// and the moved-from `answered` add nothing and `unanswered` adds the rejection.
TEST(Responder, OneThatGoesUnansweredRejects) {
    std::vector<Answer> answers;
    {
        velantrix_tavori_lib::shell::Responder unanswered(
            [&](Answer a) { answers.push_back(std::move(a)); });
        velantrix_tavori_lib::shell::Responder answered(
            [&](Answer a) { answers.push_back(std::move(a)); });
        answered.resolve(true);
        velantrix_tavori_lib::shell::Responder moved(std::move(answered));
    }
    // Exactly two answers: the explicit resolve, then the rejection from the one that never
    // answered.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], Answer(true));
    EXPECT_EQ(answers[1], Answer(std::unexpected(std::string(velantrix_tavori_lib::shell::kNoAnswer))));
}

// The envelope's keys come out sorted ("error" before "ok", "ok" before "value"), while a Value
// inside it keeps the order its keys were written in.
TEST(Bridge, AnswersAreJsonTextWithInvalidUtf8Replaced) {
    EXPECT_EQ(bridge::encode_answer(Answer(Json{{"a", 1}})), R"({"ok":true,"value":{"a":1}})");
    // Values keep the order their keys were written in.
    EXPECT_EQ(bridge::encode_answer(Answer(velantrix_tavori_lib::shell::Value{{"ok", false}, {"items", Json::array()}})),
              R"({"ok":true,"value":{"ok":false,"items":[]}})");
    EXPECT_EQ(bridge::encode_answer(Answer(std::unexpected("main window not found"))),
              R"({"error":"main window not found","ok":false})");
    // A byte that cannot start UTF-8 is replaced by U+FFFD instead of making the encoding fail.
    EXPECT_EQ(bridge::encode_answer(Answer(std::unexpected("bad \xff byte"))),
              "{\"error\":\"bad \xEF\xBF\xBD byte\",\"ok\":false}");
    // A two-byte sequence cut short at the end of the string is replaced the same way.
    EXPECT_EQ(bridge::encode_payload(Json{{"title", "Caf\xC3"}}),
              "{\"title\":\"Caf\xEF\xBF\xBD\"}");
    // Text that looks like script stays data inside a JSON string.
    EXPECT_EQ(bridge::encode_payload(Json{{"title", "\");alert(1);//"}}),
              R"({"title":"\");alert(1);//"})");
}

// new_secret gives 32 lowercase hex characters and a different value on each call; page_script
// embeds whichever key it is given as a single-quoted string literal.
TEST(Bridge, EachLaunchHasItsOwnSecretInItsScript) {
    const auto a = bridge::new_secret();
    const auto b = bridge::new_secret();
    EXPECT_THAT(a, ::testing::MatchesRegex("[0-9a-f]{32}"));
    EXPECT_NE(a, b);
    const auto script = bridge::page_script(a);
    EXPECT_THAT(script, ::testing::HasSubstr("const secret = '" + a + "';"));
    EXPECT_THAT(script, ::testing::HasSubstr("handlers.tavori;"));
    EXPECT_THAT(script, ::testing::HasSubstr("'__TAVORI_IPC__'"));
}

// asset_path accepts only the lowercase scheme "tavori" with the host exactly "localhost" and no
// port. It drops any query and fragment and maps an empty or "/" path to /index.html; every other
// address gives nullopt. contains must agree with it, and url_of puts a relative name under the
// same origin.
TEST(AppOrigin, AddressesOfTheAppAndTheirAssetPaths) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"tavori://localhost/", "/index.html"},
        {"tavori://localhost", "/index.html"},
        {"tavori://localhost/index.html", "/index.html"},
        {"tavori://localhost/?x=1", "/index.html"},
        {"tavori://localhost/manual/user_manual_en.html?v=2#top", "/manual/user_manual_en.html"},
        {"tavori://localhost/nothing.txt", "/nothing.txt"},
        {"tavori://localhost.example/index.html", std::nullopt},
        {"tavori://localhost:8080/index.html", std::nullopt},
        {"tavori://other/index.html", std::nullopt},
        {"TAVORI://localhost/index.html", std::nullopt},
        {"https://localhost/index.html", std::nullopt},
        {"about:blank", std::nullopt},
    };
    // Each address checks both functions, so contains can never accept an address that asset_path
    // rejects, or the reverse.
    for (const auto& [url, path] : cases) {
        EXPECT_EQ(origin::asset_path(url), path) << url;
        EXPECT_EQ(origin::contains(url), path.has_value()) << url;
    }
    EXPECT_EQ(origin::url_of("index.html"), "tavori://localhost/index.html");
}

// only_software_devices is true when every device's extension list holds the software-device
// extension as a whole space-separated token. An empty device list counts as true, a device with
// an empty list as false, and a longer name that merely begins with the token does not match.
TEST(Rendering, OnlySoftwareDevicesAreToldFromGraphicsProcessors) {
    // The software device also lists a render-node extension, so a check on render nodes alone
    // could not tell it from a graphics processor.
    const std::string software = "EGL_MESA_device_software EGL_EXT_device_drm_render_node";
    const struct {
        const char* name;
        std::vector<std::string> devices;  // each device's EGL extension list
        bool only_software;
    } cases[] = {
        {.name = "Mesa's software device alone", .devices = {software}, .only_software = true},
        {.name = "no device", .devices = {}, .only_software = true},
        {.name = "a Mesa graphics processor beside it",
         .devices = {"EGL_EXT_device_drm EGL_EXT_device_drm_render_node", software},
         .only_software = false},
        {.name = "NVIDIA's driver", .devices = {"EGL_NV_device_cuda EGL_EXT_device_drm"},
         .only_software = false},
        {.name = "a longer name is another extension",
         .devices = {"EGL_MESA_device_software_x"}, .only_software = false},
        {.name = "a device without extensions", .devices = {""}, .only_software = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velantrix_tavori_lib::shell::rendering::only_software_devices(c.devices),
                  c.only_software);
    }
}

// file_for places the file in a folder named by the app identifier under the given directory;
// loading a file that does not yet exist gives an empty map rather than an error.
TEST(WindowState, SavedStatesReadBack) {
    TempDir dir;
    const auto file = window_state::file_for(dir.path(), "com.example.app");
    EXPECT_EQ(file, dir.path() / "com.example.app" / "window-state.json");
    EXPECT_TRUE(window_state::load(file).empty());

    window_state::States states;
    states["main"] = {
        .width = 1400, .height = 900, .x = -20, .y = 30, .maximized = true, .fullscreen = false};
    // This window has no position: both coordinates are empty optionals.
    states["other"] = {
        .width = 300, .height = 200, .x = {}, .y = {}, .maximized = false, .fullscreen = true};
    ASSERT_TRUE(window_state::save(file, states));
    const auto back = window_state::load(file);
    ASSERT_EQ(back.size(), 2u);
    const auto& main = back.at("main");
    EXPECT_EQ(main.width, 1400);
    EXPECT_EQ(main.height, 900);
    EXPECT_EQ(main.x, -20);
    EXPECT_EQ(main.y, 30);
    EXPECT_TRUE(main.maximized);
    EXPECT_FALSE(main.fullscreen);
    // A missing position reads back as missing, not as coordinate 0.
    EXPECT_FALSE(back.at("other").x.has_value());
    EXPECT_TRUE(back.at("other").fullscreen);
    // Nothing says whether a window was visible: it starts as its manifest says.
    EXPECT_THAT(read_file(file).value_or(""), ::testing::Not(::testing::HasSubstr("visible")));
}

// load judges each entry on its own and drops it if it cannot be read, so one bad entry does not
// void the rest. Here "a" has a fractional width, "b" a negative one, "c" no height, "d" is not an
// object, and "f" has a width too large to keep, which leaves only "e".
TEST(WindowState, UnreadableEntriesAreLeftOut) {
    TempDir dir;
    const auto file = dir.path() / "window-state.json";
    write_file(file, R"({"a": {"width": 5.5, "height": 10}, "b": {"width": -1, "height": 10},
        "c": {"width": 10}, "d": [1, 2], "e": {"width": 10, "height": 20, "x": 1},
        "f": {"width": 99999999999, "height": 1}})");
    const auto states = window_state::load(file);
    // Of the six entries only "e" survives.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states.at("e").width, 10);
    EXPECT_FALSE(states.at("e").x.has_value());  // a position needs both coordinates
    // Text that is not JSON at all gives an empty map, the same result as a missing file.
    write_file(file, "[broken");
    EXPECT_TRUE(window_state::load(file).empty());
}

}  // namespace
}  // namespace velantrix_tavori_test
