// The maintenance and server commands through the dispatcher of a shell without a
// display: each command's arguments, answers and error texts, the update check
// against a loopback HTTPS server, and the installation of a downloaded update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>

#include "fake_shell.hpp"
#include "tavori_core/http.hpp"
#include "tavori_core/udp.hpp"
#include "tavori_core/ws_api.hpp"
#include "tavori_testing/files.hpp"
#include "tavori_testing/free_port.hpp"
#include "tavori_testing/log_capture.hpp"
#include "tavori_testing/loopback_server.hpp"
#include "tavori_testing/test_ca.hpp"
#include "test_env.hpp"
#include "velantrix_tavori_lib/launch_options.hpp"
#include "velantrix_tavori_lib/maintenance.hpp"
#include "velantrix_tavori_lib/remote_servers.hpp"

namespace velantrix_tavori_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavori_testing::closed_tcp_port;
using tavori_testing::http_answer;
using tavori_testing::LoopbackServer;
using velantrix_tavori_lib::LaunchOptions;

// The request path the update check must ask for; the check at the end of
// CheckUpdateReadsTheVersionFileOfTheUpdateHost requires the request line to start with "GET "
// followed by this path and a space.
constexpr const char* kVersionPath = "/updates/tavori/macos_version.txt";
// The body served as the installer; its SHA-256 is the checksum a good run_update is given, and
// the staged file must hold exactly these bytes.
const std::string kInstaller = "installer disk image bytes";

// Hex SHA-256 of the bytes, read as unsigned octets through a span over the view's data; it gives
// the checksum the run_update cases pass and the "got" part of the mismatch text.
std::string digest_of(std::string_view bytes) {
    return tavori_core::http::sha256_hex(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string loopback_host(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

// Puts a program name in front because parse_launch_options reads argv with the program name
// first; the char pointers point into the by-value copy of args, which lives until the parse
// returns.
std::expected<LaunchOptions, std::string> parse(std::vector<std::string> args) {
    args.insert(args.begin(), "velantrix_tavori");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return velantrix_tavori_lib::parse_launch_options(argv);
}

// With no options at all (nullptr) or with options that name no host, the version file is the
// configured one; a host given on the command line puts both addresses on https at that host under
// fixed paths.
TEST(UpdateHostOption, NamesTheHostOfTheVersionFileAndItsDefaultInstaller) {
    const auto configured = velantrix_tavori_lib::update_addresses(nullptr);
    const auto expected = tavori_core::update::configured_addresses();
    EXPECT_EQ(configured.version_file, expected.version_file);
    const auto without = parse({});
    ASSERT_TRUE(without);
    EXPECT_EQ(velantrix_tavori_lib::update_addresses(&*without).version_file,
              expected.version_file);

    // A numeric address with a port, a bare name without a port, and a hyphenated name with port 1
    // are all accepted as they stand.
    for (const char* host : {"127.0.0.1:4431", "localhost", "a-b.example:1"}) {
        SCOPED_TRACE(host);
        const auto options = parse({std::string("--test-update-host=") + host});
        ASSERT_TRUE(options);
        const auto addresses = velantrix_tavori_lib::update_addresses(&*options);
        EXPECT_EQ(addresses.version_file,
                  std::string("https://") + host + "/updates/tavori/macos_version.txt");
        EXPECT_EQ(addresses.default_installer,
                  std::string("https://") + host + "/updates/tavori/Velantrix_Tavori_Setup.dmg");
    }
}

// Every value must fail the parse, and the error quotes the value verbatim: empty or missing host
// or port, ports 0 and 65536, a signed port, two colons, user info, a path, a query, a leading
// hyphen, a trailing dot and a fragment.
TEST(UpdateHostOption, AnythingButAHostAndPortIsRefused) {
    for (const char* value :
         {"", ":443", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:+1", "h:1:2",
          "user@h", "h/path", "h?q", "-h", "h.", "evil.example#.h"}) {
        SCOPED_TRACE(value);
        const auto options = parse({std::string("--test-update-host=") + value});
        ASSERT_FALSE(options);
        EXPECT_EQ(options.error(),
                  std::string("invalid value `") + value + "` for --test-update-host");
    }
}

// Each test gets a fresh HOME, XDG config home, TMPDIR and PATH in temporary folders and a FakeApp
// whose state holds the server state and the launch options; one test CA per suite is trusted
// through SSL_CERT_FILE so the loopback TLS servers are accepted.
class MaintenanceCommandsTest : public ::testing::Test {
  protected:
    // The CA is made once per suite and its PEM path is exported with overwrite; the raw pointer
    // is deleted in TearDownTestSuite after the variable is removed.
    static void SetUpTestSuite() {
        ca_ = new tavori_testing::TestCa();
        ::setenv("SSL_CERT_FILE", ca_->pem_path().c_str(), 1);
    }
    static void TearDownTestSuite() {
        ::unsetenv("SSL_CERT_FILE");
        delete ca_;
    }

    // The fake xdg-open goes into bin_, which PATH_env_ puts first, and the default update host is
    // a closed loopback port, so any check that reaches the network fails to connect unless a test
    // points it elsewhere.
    void SetUp() override {
        velantrix_tavori_lib::manage_server_state(app_.state());
        app_.state().manage(launch_options_);
        write_fake_opener(bin_.path());
        use_update_host(loopback_host(closed_tcp_port()));
    }
    // Stops the control API and binds UDP disabled on port 0, so no listener a test started stays
    // up after it; the bind's result is not needed.
    void TearDown() override {
        tavori_core::ws_api::stop(app_.state().get<tavori_core::ws_api::AppWsApi>());
        (void)tavori_core::udp::bind(app_.state().get<tavori_core::udp::State>(),
                                     {.port = 0, .enabled = false}, nullptr);
    }

    // The update host the commands ask, as --test-update-host names it.
    void use_update_host(const std::string& host) { launch_options_->update_host = host; }

    static std::unique_ptr<LoopbackServer> serve_tls(std::string answer) {
        tavori_testing::ServerOptions options;
        options.tls = tavori_testing::TlsOptions{ca_->leaf_for_ip("127.0.0.1"), 0};
        return std::make_unique<LoopbackServer>(LoopbackServer::answer(std::move(answer)),
                                                std::move(options));
    }

    // Where the fake opener leaves its record once it has run; tests use its absence to show no
    // installer was opened.
    fs::path opened_file() const { return bin_.path() / "opened"; }

    // The one installer staged in the temporary folder, inside its private folder.
    fs::path only_staged_file() const {
        // The walk is recursive because the installer sits in a folder of its own under TMPDIR;
        // more or fewer than one file fails the test, and an empty path comes back when there is
        // none.
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(downloads_.path()))
            if (entry.is_regular_file()) found.push_back(entry.path());
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? fs::path() : found.front();
    }

    // An xdg-open of its own in `folder`.
    static void write_opener(const fs::path& folder, std::string_view script) {
        // owner_all makes the script executable; tests then set PATH to this folder so the command
        // finds this opener instead of the fake one.
        fs::create_directories(folder);
        write_file(folder / "xdg-open", std::string(script));
        fs::permissions(folder / "xdg-open", fs::perms::owner_all);
    }
    // The file send_feedback reads the mail password from, under the XDG config home that
    // config_env_ sets; no test writes it.
    fs::path mail_password() const {
        return home_.path() / "config" / "com.tessaloran.velantrix-tavori" / "mail-password";
    }

    // One CA shared by every test of the suite, created in SetUpTestSuite.
    static inline tavori_testing::TestCa* ca_ = nullptr;
    TempDir home_;
    TempDir bin_;
    TempDir downloads_;
    // The ScopedEnv members come after the TempDirs, so the folders exist before the variables
    // point at them, and by C++ member order the variables are put back before the folders go.
    ScopedEnv home_env_{"HOME", home_.path().string()};
    ScopedEnv config_env_{"XDG_CONFIG_HOME", (home_.path() / "config").string()};
    ScopedEnv tmp_env_{"TMPDIR", downloads_.path().string()};
    ScopedEnv path_env_{"PATH", bin_.path().string() + ":" + getenv("PATH")};
    // Kept as a shared pointer so use_update_host can change the host after SetUp has handed these
    // options to the state; the tests rely on the commands seeing that change.
    std::shared_ptr<LaunchOptions> launch_options_ = std::make_shared<LaunchOptions>();
    // Declared last, so the app is built after the environment is set and destroyed before it is
    // restored.
    FakeApp app_;
};

// The cases run in order and some build on earlier ones: the readers after a set_udp_settings or
// set_ws_api_settings must answer the stored values, so reordering the table changes the expected
// answers.
TEST_F(MaintenanceCommandsTest, EachCommandReadsItsArgumentsAndAnswersItsValueOrText) {
    const std::string update_host = loopback_host(closed_tcp_port());
    use_update_host(update_host);
    // Expected because the fresh home holds no mail-password file, so a payload that reads
    // completely still fails at the send.
    const std::string no_password = "error: cannot read the mail password from " +
                                    mail_password().string() + ": No such file or directory";
    const Json feedback = {{"displayName", "Ann"},
                           {"fromEmail", "ann@example.com"},
                           {"subject", "Hello"},
                           {"htmlBody", "<p>hi</p>"},
                           {"attachments", Json::array()}};
    // A push snapshot with a single player record; with the control API stopped it is accepted and
    // answered with null.
    const Json one_card = {{"players",
                            {{{"name", "Kitchen"},
                              {"volume", 20},
                              {"justConnected", false},
                              {"on", true},
                              {"sel", 1},
                              {"favorites", 0},
                              {"zone", "Z"},
                              {"take", nullptr}}}}};
    // In run_update, url is read before sha256, so empty args report url; settings given as an
    // array are read positionally as port, enabled, faderMaxPlus10Db and token, as the reader
    // after them shows.
    const struct {
        const char* name;
        const char* command;
        Json args;
        std::string answer;
    } cases[] = {
        {.name = "check_update against a host that does not answer",
         .command = "check_update",
         .args = Json::object(),
         .answer = "error: update check failed: could not connect"},
        {.name = "check_update ignores its arguments",
         .command = "check_update",
         .args = nullptr,
         .answer = "error: update check failed: could not connect"},
        {.name = "run_update without url",
         .command = "run_update",
         .args = {{"sha256", "ab"}},
         .answer = "error: invalid args `url` for command `run_update`: command run_update "
                   "missing required key url"},
        {.name = "run_update reads url before sha256",
         .command = "run_update",
         .args = Json::object(),
         .answer = "error: invalid args `url` for command `run_update`: command run_update "
                   "missing required key url"},
        {.name = "run_update without sha256",
         .command = "run_update",
         .args = {{"url", "https://127.0.0.1/x.dmg"}},
         .answer = "error: invalid args `sha256` for command `run_update`: command run_update "
                   "missing required key sha256"},
        {.name = "run_update with a sha256 that is no text",
         .command = "run_update",
         .args = {{"url", "https://127.0.0.1/x.dmg"}, {"sha256", 5}},
         .answer = "error: invalid args `sha256` for command `run_update`: invalid type: integer "
                   "`5`, expected a string"},
        {.name = "run_update with an address that is not http(s)",
         .command = "run_update",
         .args = {{"url", "file:///etc/passwd"}, {"sha256", "ab"}},
         .answer = "error: update URL must be http(s)://"},
        {.name = "send_feedback without payload",
         .command = "send_feedback",
         .args = {{"subject", "x"}},
         .answer = "error: invalid args `payload` for command `send_feedback`: command "
                   "send_feedback missing required key payload"},
        {.name = "send_feedback with a payload missing a field",
         .command = "send_feedback",
         .args = {{"payload", {{"displayName", "Ann"}}}},
         .answer = "error: invalid args `payload` for command `send_feedback`: missing field "
                   "`fromEmail`"},
        {.name = "send_feedback answers the send's text",
         .command = "send_feedback",
         .args = {{"payload", feedback}},
         .answer = no_password},
        {.name = "get_udp_settings with no section gives the default in its order",
         .command = "get_udp_settings",
         .args = Json::object(),
         .answer = R"({"port":9257,"enabled":true})"},
        {.name = "get_ws_api_settings with no section gives the default in its order",
         .command = "get_ws_api_settings",
         .args = Json::object(),
         .answer = R"({"port":9258,"enabled":false,"faderMaxPlus10Db":false,"token":""})"},
        {.name = "set_udp_settings without settings",
         .command = "set_udp_settings",
         .args = {{"udp", {{"port", 1}, {"enabled", false}}}},
         .answer = "error: invalid args `settings` for command `set_udp_settings`: command "
                   "set_udp_settings missing required key settings"},
        {.name = "set_udp_settings with a port out of range",
         .command = "set_udp_settings",
         .args = {{"settings", {{"port", 65536}, {"enabled", false}}}},
         .answer = "error: invalid args `settings` for command `set_udp_settings`: invalid value: "
                   "integer `65536`, expected u16"},
        {.name = "set_udp_settings disabled",
         .command = "set_udp_settings",
         .args = {{"settings", {{"port", 4000}, {"enabled", false}}}},
         .answer = "null"},
        {.name = "get_udp_settings reads what was stored",
         .command = "get_udp_settings",
         .args = Json::object(),
         .answer = R"({"port":4000,"enabled":false})"},
        {.name = "set_ws_api_settings without settings",
         .command = "set_ws_api_settings",
         .args = Json::object(),
         .answer = "error: invalid args `settings` for command `set_ws_api_settings`: command "
                   "set_ws_api_settings missing required key settings"},
        {.name = "set_ws_api_settings missing enabled",
         .command = "set_ws_api_settings",
         .args = {{"settings", {{"port", 4001}}}},
         .answer = "error: invalid args `settings` for command `set_ws_api_settings`: missing "
                   "field `enabled`"},
        {.name = "set_ws_api_settings disabled",
         .command = "set_ws_api_settings",
         .args = {{"settings", {4001, false, true, "s3cret"}}},
         .answer = "null"},
        {.name = "get_ws_api_settings reads what was stored, in its order",
         .command = "get_ws_api_settings",
         .args = Json::object(),
         .answer = R"({"port":4001,"enabled":false,"faderMaxPlus10Db":true,"token":"s3cret"})"},
        {.name = "ws_api_status while stopped",
         .command = "ws_api_status",
         .args = Json::object(),
         .answer = R"({"running":false,"error":""})"},
        {.name = "ws_api_push without snapshot",
         .command = "ws_api_push",
         .args = {{"players", Json::array()}},
         .answer = "error: invalid args `snapshot` for command `ws_api_push`: command ws_api_push "
                   "missing required key snapshot"},
        {.name = "ws_api_push with a snapshot that is no record",
         .command = "ws_api_push",
         .args = {{"snapshot", "cards"}},
         .answer = "error: invalid args `snapshot` for command `ws_api_push`: invalid type: "
                   "string \"cards\", expected struct PushSnapshot"},
        {.name = "ws_api_push while the control API is stopped",
         .command = "ws_api_push",
         .args = {{"snapshot", one_card}},
         .answer = "null"},
    };
    // SCOPED_TRACE tags any failure with the case's name, since the expectation line is the same
    // for all of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer_text(call(app_, c.command, c.args)), c.answer);
    }
    // None of these commands may exit the program or start an installer.
    EXPECT_TRUE(app_.exit_codes.empty());
    EXPECT_FALSE(fs::exists(opened_file()));
}

// The page cannot tell defaults from stored values, so a document that exists but
// does not read answers the load's error text; a missing file or section gives the
// defaults.
TEST_F(MaintenanceCommandsTest,
       ServerSettingsReadersAnswerTheLoadsErrorForADocumentThatDoesNotRead) {
    // The settings document under the fake HOME that both server readers load.
    const fs::path file =
        home_.path() / "Library/Application Support/Tessaloran/Velantrix/Tavori/settings.json";
    // What stands at the settings path for a case: nothing, a file with the given text, or a
    // folder.
    enum class Stored { Nothing, Text, Folder };
    struct Case {
        const char* name;
        Stored stored;
        const char* text = "";
        // Null: the load's error text is answered.
        const char* udp = nullptr;
        const char* ws_api = nullptr;
    };
    // Only the prefix is fixed; the parser's own detail follows, so the checks use StartsWith.
    const std::string not_json = "error: " + file.string() + ": not valid JSON: ";
    const std::string unreadable = "error: read " + file.string() + ": ";
    // A missing file or a document without udp and wsApi gives the defaults; a wsApi section
    // without faderMaxPlus10Db has it filled in as false; truncated JSON and an empty file do not
    // parse, and a folder cannot be read.
    const Case cases[] = {
        {.name = "no file",
         .stored = Stored::Nothing,
         .udp = R"({"port":9257,"enabled":true})",
         .ws_api = R"({"port":9258,"enabled":false,"faderMaxPlus10Db":false,"token":""})"},
        {.name = "no section",
         .stored = Stored::Text,
         .text = R"({"mode": "dark"})",
         .udp = R"({"port":9257,"enabled":true})",
         .ws_api = R"({"port":9258,"enabled":false,"faderMaxPlus10Db":false,"token":""})"},
        {.name = "stored sections",
         .stored = Stored::Text,
         .text = R"({"udp": {"port": 9400, "enabled": false},
                     "wsApi": {"port": 9300, "enabled": true, "token": "k"}})",
         .udp = R"({"port":9400,"enabled":false})",
         .ws_api = R"({"port":9300,"enabled":true,"faderMaxPlus10Db":false,"token":"k"})"},
        {.name = "not JSON", .stored = Stored::Text, .text = R"({"wsApi": {"port": 9300)"},
        {.name = "empty file", .stored = Stored::Text, .text = ""},
        {.name = "a folder in its place", .stored = Stored::Folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the previous case left, file or folder, before placing this case's one.
        fs::remove_all(file);
        fs::create_directories(file.parent_path());
        if (c.stored == Stored::Text) tavori_testing::write_file(file, c.text);
        if (c.stored == Stored::Folder) fs::create_directory(file);
        const std::string udp = answer_text(call(app_, "get_udp_settings"));
        const std::string ws_api = answer_text(call(app_, "get_ws_api_settings"));
        // A case with udp set expects values; otherwise both readers must answer the load's error.
        if (c.udp) {
            EXPECT_EQ(udp, c.udp);
            EXPECT_EQ(ws_api, c.ws_api);
            continue;
        }
        // A folder fails at the read, while the text cases fail at the parse.
        const std::string& expected = c.stored == Stored::Folder ? unreadable : not_json;
        EXPECT_THAT(udp, ::testing::StartsWith(expected));
        // Both readers load the same document, so they must answer the same error text.
        EXPECT_EQ(ws_api, udp);
    }
    // Leaves no settings document behind for later tests.
    fs::remove_all(file);
}

// The serial comes back as text of 28 characters starting with "TAVR", and a second call answers
// the same.
TEST_F(MaintenanceCommandsTest, MachineSerialIsTheSerialOfThisMachine) {
    const auto first = call(app_, "machine_serial");
    ASSERT_TRUE(first.answer && *first.answer);
    const auto serial = (*first.answer)->get<std::string>();
    EXPECT_EQ(serial.size(), 28u);
    EXPECT_THAT(serial, ::testing::StartsWith("TAVR"));
    // Compares the whole optional Answer, so the second call must also succeed with an equal
    // value.
    EXPECT_EQ(call(app_, "machine_serial").answer, first.answer);
}

// The version file holds three lines: latest version, installer address and checksum; the answer
// carries them as latest, url and sha256 beside current, with available true.
TEST_F(MaintenanceCommandsTest, CheckUpdateReadsTheVersionFileOfTheUpdateHost) {
    const auto server = serve_tls(
        http_answer(200, "OK", "35.1001\nhttps://127.0.0.1/Tavori_35.1001.dmg\nABC123\n"));
    // The server's port is only known once it listens, so the host is set after it starts.
    use_update_host(loopback_host(server->port()));
    EXPECT_EQ(answer_text(call(app_, "check_update")),
              R"({"available":true,"current":"35.0924","latest":"35.1001",)"
              R"("url":"https://127.0.0.1/Tavori_35.1001.dmg","sha256":"ABC123"})");
    // Exactly one request reaches the server, for the version file's path.
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_THAT(requests[0], ::testing::StartsWith(std::string("GET ") + kVersionPath + " "));
}

// Each failed case answers an error, posts nothing that exits, starts no opener and leaves TMPDIR
// empty, so a staged download is removed on failure.
TEST_F(MaintenanceCommandsTest, AFailedDownloadOrChecksumKeepsTheProgramRunning) {
    const auto missing = serve_tls(http_answer(404, "Not Found", ""));
    const auto installer = serve_tls(http_answer(200, "OK", kInstaller));
    // Sixty-four zeros have the length of a hex SHA-256 but match no body here.
    const std::string wrong = std::string(64, '0');
    const struct {
        const char* name;
        std::string url;
        std::string sha256;
        std::string answer;
    } cases[] = {
        {.name = "checksum mismatch",
         .url = installer->url("/Velantrix_Tavori_Setup.dmg"),
         .sha256 = wrong,
         .answer =
             "error: checksum mismatch: expected " + wrong + ", got " + digest_of(kInstaller)},
        {.name = "no checksum",
         .url = installer->url("/Velantrix_Tavori_Setup.dmg"),
         .sha256 = "",
         .answer = "error: update has no SHA-256 in version.txt — integrity not verified"},
        {.name = "nothing listening",
         .url = "https://" + loopback_host(closed_tcp_port()) + "/Velantrix_Tavori_Setup.dmg",
         .sha256 = digest_of(kInstaller),
         .answer = "error: download failed"},
        {.name = "not found",
         .url = missing->url("/Velantrix_Tavori_Setup.dmg"),
         .sha256 = digest_of(kInstaller),
         .answer = "error: HTTP 404"},
    };
    // All four cases share the servers started above; each call waits for its own answer before
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text =
            answer_text(call(app_, "run_update", {{"url", c.url}, {"sha256", c.sha256}}));
        EXPECT_EQ(text, c.answer);
    }
    EXPECT_TRUE(app_.exit_codes.empty());
    EXPECT_FALSE(fs::exists(opened_file()));
    // Any partial or rejected download must have been removed from the temporary folder.
    EXPECT_TRUE(fs::is_empty(downloads_.path()));
}

// The answer is null, the installer is staged under TMPDIR with the address's file name, the exit
// is posted through run_on_main and happens only when the test runs the loop, and the fake opener
// gets the staged path.
TEST_F(MaintenanceCommandsTest, AGoodDownloadOpensTheStagedInstallerAndExitsWithZero) {
    const auto installer = serve_tls(http_answer(200, "OK", kInstaller));
    tavori_testing::LogCapture log;
    EXPECT_EQ(answer_text(call(app_, "run_update",
                               {{"url", installer->url("/Tavori_35.1001.dmg")},
                                {"sha256", digest_of(kInstaller)}})),
              "null");
    const auto staged = only_staged_file();
    EXPECT_EQ(staged.filename(), "Tavori_35.1001.dmg");
    EXPECT_EQ(read_file(staged), kInstaller);
    // The exit waits for the event loop, which the command never ran on.
    EXPECT_TRUE(app_.exit_codes.empty());
    // Exactly one piece of work was posted, and running it records exit code 0.
    EXPECT_EQ(app_.run_main_loop(), 1u);
    EXPECT_THAT(app_.exit_codes, ::testing::ElementsAre(0));
    EXPECT_TRUE(log.has(spdlog::level::info, "velantrix_tavori_lib",
                        "update saved to " + staged.string() + ", launching installer"));
    // The opener may write its record after the command has answered, so this polls for it.
    ASSERT_TRUE(eventually([&] { return fs::exists(opened_file()); }));
    // The fake opener's record ends with the staged installer's path as its last argument.
    EXPECT_THAT(read_file(opened_file()).value_or(""),
                ::testing::EndsWith("\narg " + staged.string() + "\n"));
}

// In each case the command answers the opener's failure, posts nothing to the event loop, does not
// exit, and removes the staged installer.
TEST_F(MaintenanceCommandsTest, AnInstallerThatCannotBeOpenedIsRemovedAndTheProgramRuns) {
    const auto installer = serve_tls(http_answer(200, "OK", kInstaller));
    // Each opener lives in a folder of its own so PATH can select exactly one of them per case.
    const fs::path openers = home_.path() / "openers";
    write_opener(openers / "fails", "#!/bin/sh\nexit 3\n");
    // The script kills its own shell with signal 9, so the failure text reports the signal instead
    // of an exit status.
    write_opener(openers / "killed", "#!/bin/sh\nkill -9 $$\n");
    const struct {
        const char* name;
        std::string path;
        std::string answer;
    } cases[] = {
        {.name = "no opener at all",
         .path = home_.path().string(),
         .answer = "error: No such file or directory"},
        {.name = "an opener that finds no program for the file",
         .path = (openers / "fails").string(),
         .answer = "error: xdg-open could not open the installer (exit status 3)"},
        {.name = "an opener that is killed",
         .path = (openers / "killed").string(),
         .answer = "error: xdg-open could not open the installer (ended by signal 9)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // PATH is set for this case only; it is restored at the end of each pass of the loop.
        ScopedEnv opener_path("PATH", c.path);
        EXPECT_EQ(answer_text(call(app_, "run_update",
                                   {{"url", installer->url("/Velantrix_Tavori_Setup.dmg")},
                                    {"sha256", digest_of(kInstaller)}})),
                  c.answer);
        // Zero posted work items means no exit was scheduled.
        EXPECT_EQ(app_.run_main_loop(), 0u);
        EXPECT_TRUE(app_.exit_codes.empty());
        EXPECT_TRUE(fs::is_empty(downloads_.path()));
    }
}

// The opener sleeps 5 s and then fails, but by the test's premise an opener still running after
// three seconds counts as started: the answer is null, the staged file stays and the exit is
// posted.
TEST_F(MaintenanceCommandsTest, AnOpenerStillRunningAfterThreeSecondsHasStartedTheInstaller) {
    const auto installer = serve_tls(http_answer(200, "OK", kInstaller));
    const fs::path openers = home_.path() / "openers";
    write_opener(openers, "#!/bin/sh\nsleep 5\nexit 3\n");
    // /usr/bin and /bin stay on PATH so the script can find sleep.
    ScopedEnv opener_path("PATH", openers.string() + ":/usr/bin:/bin");
    EXPECT_EQ(answer_text(call(app_, "run_update",
                               {{"url", installer->url("/Velantrix_Tavori_Setup.dmg")},
                                {"sha256", digest_of(kInstaller)}})),
              "null");
    EXPECT_EQ(read_file(only_staged_file()), kInstaller);
    EXPECT_EQ(app_.run_main_loop(), 1u);
    EXPECT_THAT(app_.exit_codes, ::testing::ElementsAre(0));
}

// The version file's server answers the TLS ClientHello with a record header
// that announces 16 KiB and then sends a byte every 100 ms: the check gives up
// at its deadline, on the blocking pool, and a second check meanwhile is refused.
TEST_F(MaintenanceCommandsTest, ACheckRunsOffTheMainThreadOneAtATimeAndEndsByItsDeadline) {
    // One byte every 100 ms for 300 bytes takes about 30 s, which outlasts the check's 10 s
    // deadline.
    LoopbackServer staller(
        LoopbackServer::drip(std::string("\x16\x03\x03\x40\x00", 5), 100ms, 300));
    // Only the update host points at the staller; the second check below goes through the same
    // host.
    use_update_host(loopback_host(staller.port()));
    std::optional<velantrix_tavori_lib::shell::Answer> first;
    std::mutex mutex;
    std::condition_variable answered;
    {
        // The Invoke lives in its own scope, so it is destroyed before the checks below; first
        // stays empty only if the dispatcher took the answer channel to another thread.
        velantrix_tavori_lib::shell::Invoke invoke{
            "check_update", Json::object(),
            velantrix_tavori_lib::shell::Responder([&](velantrix_tavori_lib::shell::Answer a) {
                std::lock_guard lock(mutex);
                first = std::move(a);
                answered.notify_all();
            })};
        ASSERT_TRUE(velantrix_tavori_lib::command_dispatch(app_, invoke));
    }
    {
        std::lock_guard lock(mutex);
        // Read under the lock because the responder may run on another thread.
        EXPECT_FALSE(first) << "the dispatcher waited for the network";
    }
    // A second check while the first is still waiting on the staller is refused at once.
    EXPECT_EQ(answer_text(call(app_, "check_update")),
              "error: an update check is already running");
    std::unique_lock lock(mutex);
    // Sixty seconds leaves ample room past the 10 s deadline; the predicate guards against
    // spurious wakeups.
    ASSERT_TRUE(answered.wait_for(lock, 60s, [&] { return first.has_value(); }));
    ASSERT_FALSE(*first);
    // The first check ends by its own deadline, not by the server closing.
    EXPECT_EQ(first->error(), "update check failed: timed out after 10 s");
}

}  // namespace
}  // namespace velantrix_tavori_test
