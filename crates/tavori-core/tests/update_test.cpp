// The update check and the installer download against loopback HTTPS servers
// presenting certificates of a test CA (trusted through SSL_CERT_FILE, like any
// extra root). Each download goes into a fresh folder of its own.
#include "tavori_core/update.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "tavori_core/http.hpp"
#include "tavori_testing/files.hpp"
#include "tavori_testing/free_port.hpp"
#include "tavori_testing/log_capture.hpp"
#include "tavori_testing/loopback_server.hpp"
#include "tavori_testing/temp_dir.hpp"
#include "tavori_testing/test_ca.hpp"
#include "update/installer_file.hpp"

namespace tavori_core::update {
namespace {

namespace fs = std::filesystem;
using tavori_testing::closed_tcp_port;
using tavori_testing::http_answer;
using tavori_testing::LogCapture;
using tavori_testing::LoopbackServer;
using tavori_testing::read_file;
using tavori_testing::ServerOptions;
using tavori_testing::TestCa;
using tavori_testing::TlsOptions;
using tavori_testing::write_file;

// Logger name that the log checks in this file filter on.
constexpr std::string_view kTarget = "tavori_core::update";
// Both the returned error and the logged warning carry this exact text.
constexpr std::string_view kNoChecksum =
    "update has no SHA-256 in version.txt — integrity not verified";
// The installer body most download tests serve; its digest is the checksum each download is
// expected to match.
const std::string kInstaller = "installer disk image bytes";

std::string upper(std::string s) {
    // Shifts only a to f, the hex letters, by 32, their ASCII distance from A to F; every other
    // character passes unchanged.
    std::ranges::transform(s, s.begin(), [](char c) { return c >= 'a' && c <= 'f' ? c - 32 : c; });
    return s;
}

std::string digest_of(std::string_view bytes) {
    // Hex SHA-256 of the bytes, from the same helper the code under test uses, so expected and
    // actual digests are written alike.
    return http::sha256_hex(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted, since directory iteration order is unspecified.
    std::ranges::sort(names);
    return names;
}

// The version file's cap as a number of its own, so that the tests hold it.
constexpr std::size_t kCapOfTheVersionFile = 65536;

// A 200 answer of exactly `total` bytes: `start`, then 'a' up to the size. A
// `length_line` with "{}" declares the body's length.
std::string at_size(std::size_t total, std::string_view start, std::string_view length_line) {
    // 17 bytes, counted in every total below.
    const std::string head_start = "HTTP/1.1 200 OK\r\n";
    // The length line holds the body's size, which depends on the line's own
    // size: the body is never more than 6 digits long here.
    std::string line(length_line);
    // A placeholder of the final width goes in first, so the line's size is known before the body
    // size is worked out.
    if (const auto at = line.find("{}"); at != std::string::npos) line.replace(at, 2, "000000");
    // The 2 is the blank CR LF that ends the head. For a total of 65536 with the length line:
    // 65536 − 17 − 24 − 2 = 65493 body bytes, which is 8 of start and 65485 of 'a'. Without a line
    // it is 65517 body bytes and 65509 of 'a'.
    const std::size_t body = total - head_start.size() - line.size() - 2;
    if (const auto at = line.find("000000"); at != std::string::npos)
        line.replace(at, 6, fmt::format("{:06}", body));
    // start must be no longer than the body, or the size_t subtraction wraps.
    return head_start + line + "\r\n" + std::string(start) + std::string(body - start.size(), 'a');
}

// The error text; a stored file reads as its path, which no expected text matches.
std::string error_of(const std::expected<fs::path, StageError>& staged) {
    // A success where failure was expected puts the stored path into the failure message.
    return staged ? "stored as " + staged->string() : staged.error().text;
}

std::string error_of(const std::expected<void, std::string>& written) {
    // Likewise, "written" never equals an error text.
    return written ? "written" : written.error();
}

class Update : public ::testing::Test {
  protected:
    // One test CA serves the whole suite, and SSL_CERT_FILE points the TLS client at its root,
    // overwriting any earlier value.
    static void SetUpTestSuite() {
        ca_ = new TestCa();
        ::setenv("SSL_CERT_FILE", ca_->pem_path().c_str(), 1);
    }
    // Undoes SetUpTestSuite in reverse order.
    static void TearDownTestSuite() {
        ::unsetenv("SSL_CERT_FILE");
        delete ca_;
    }

    void SetUp() override {
        // folder_ reads temp_ at construction, which works because temp_ is declared first.
        ASSERT_FALSE(folder_.empty());
        outside_ = folder_ / "outside";
        downloads_ = folder_ / "downloads";
        // The download may write only under downloads_ and must leave outside_ alone.
        fs::create_directories(outside_);
        fs::create_directories(downloads_);
    }

    // An HTTPS server on 127.0.0.1 that serves every request with this handler.
    static std::unique_ptr<LoopbackServer> serve_with(tavori_testing::Handler handler) {
        ServerOptions options;
        options.tls = TlsOptions{ca_->leaf_for_ip("127.0.0.1"), 0};
        return std::make_unique<LoopbackServer>(std::move(handler), std::move(options));
    }
    // One that gives every request this answer.
    static std::unique_ptr<LoopbackServer> serve(std::string answer) {
        return serve_with(LoopbackServer::answer(std::move(answer)));
    }
    static std::unique_ptr<LoopbackServer> serve_installer() {
        return serve(http_answer(200, "OK", kInstaller));
    }
    static ServerAddresses addresses_of(const LoopbackServer& server) {
        // Both the version file and the default installer address point at this server's port.
        return addresses_on("127.0.0.1:" + std::to_string(server.port()));
    }

    // A raw pointer, created in SetUpTestSuite, deleted in TearDownTestSuite and shared by every
    // test of the suite.
    static inline TestCa* ca_ = nullptr;
    tavori_testing::TempDir temp_{"update_test"};
    const fs::path folder_ = temp_.path();
    fs::path outside_;    // files the download must never touch
    fs::path downloads_;  // where the installer is stored
};

// ---- addresses and the written status --------------------------------------

TEST(UpdateAddresses, BothFilesLiveOnTheOneHost) {
    // Both files sit under /updates/tavori/ on the given host and port.
    const auto on_test_host = addresses_on("127.0.0.1:4431");
    EXPECT_EQ(on_test_host.version_file, "https://127.0.0.1:4431/updates/tavori/macos_version.txt");
    EXPECT_EQ(on_test_host.default_installer,
              "https://127.0.0.1:4431/updates/tavori/Velantrix_Tavori_Setup.dmg");

    const auto configured = configured_addresses();
    // TAVORI_UPDATE_HOST is a build-time macro, and configured_addresses must agree with
    // addresses_on for it.
    const auto expected = addresses_on(TAVORI_UPDATE_HOST);
    EXPECT_EQ(configured.version_file, expected.version_file);
    EXPECT_EQ(configured.default_installer, expected.default_installer);
}

TEST(UpdateStatusJson, IsCompactWithEveryKeyInOrder) {
    // Every key is written, even the empty sha256, in declaration order and with no spaces.
    const UpdateStatus status{.available = true,
                              .current = "35.0924",
                              .latest = "35.1001",
                              .url = "https://h/x.dmg",
                              .sha256 = ""};
    EXPECT_EQ(status.to_json().dump(),
              R"({"available":true,"current":"35.0924","latest":"35.1001",)"
              R"("url":"https://h/x.dmg","sha256":""})");
}

// ---- the check --------------------------------------------------------------

TEST_F(Update, CheckReadsTheFirstThreeLinesOfTheVersionFile) {
    // Upper-case hex, expected back exactly as written: the third line passes through without
    // recasing.
    const std::string hash = upper(digest_of(kInstaller));
    // Lines are the version, the installer URL and the SHA-256; an empty second line means the
    // default installer. available is true only when latest ranks above the current 35.0924. So
    // 35.0924.1 is newer, while beta, an equal or older version, and an empty file are not.
    struct Case {
        std::string_view name;
        std::string answer;
        bool available;
        std::string latest;
        std::optional<std::string> url;  // none: the default installer address
        std::string sha256;
    };
    // The cap rows are exactly 65536 bytes, counting status line and headers, and their third line
    // is all the 'a's. That is 65485 with a Content-Length line and 65509 without: 51 is 17 + 24 +
    // 2 + 8, and 27 is 17 + 2 + 8. In the last row, a Content-Length of 7 ends the file after
    // "36.0.0\n", so the URL after it is never read.
    const Case cases[] = {
        {.name = "CR LF lines, empty second line, upper-case hash",
         .answer = http_answer(200, "OK", "35.1001\r\n\r\n" + hash + "\r\n"),
         .available = true,
         .latest = "35.1001",
         .url = std::nullopt,
         .sha256 = hash},
        {.name = "all three lines, trimmed of Unicode white space, later lines ignored",
         .answer =
             http_answer(200, "OK", "\u00A036.0.0\u2003\n https://h/i.dmg\t\n abc \nignored\n"),
         .available = true,
         .latest = "36.0.0",
         .url = "https://h/i.dmg",
         .sha256 = "abc"},
        {.name = "only our own version",
         .answer = http_answer(200, "OK", "35.0924"),
         .available = false,
         .latest = "35.0924",
         .url = std::nullopt,
         .sha256 = ""},
        {.name = "three parts read as a larger key",
         .answer = http_answer(200, "OK", "35.0924.1"),
         .available = true,
         .latest = "35.0924.1",
         .url = std::nullopt,
         .sha256 = ""},
        {.name = "older version",
         .answer = http_answer(200, "OK", "35.0923\n\nabc"),
         .available = false,
         .latest = "35.0923",
         .url = std::nullopt,
         .sha256 = "abc"},
        {.name = "a first line that is no version",
         .answer = http_answer(200, "OK", "beta\nhttps://h/b.dmg\nabc"),
         .available = false,
         .latest = "beta",
         .url = "https://h/b.dmg",
         .sha256 = "abc"},
        {.name = "only white space",
         .answer = http_answer(200, "OK", " \t\r\n \n"),
         .available = false,
         .latest = "",
         .url = std::nullopt,
         .sha256 = ""},
        {.name = "empty file",
         .answer = http_answer(200, "OK", ""),
         .available = false,
         .latest = "",
         .url = std::nullopt,
         .sha256 = ""},
        {.name = "exactly the version file's cap",
         .answer = at_size(kCapOfTheVersionFile, "36.0.0\n\n", "Content-Length: {}\r\n"),
         .available = true,
         .latest = "36.0.0",
         .url = std::nullopt,
         .sha256 = std::string(kCapOfTheVersionFile - 51, 'a')},
        {.name = "exactly the version file's cap, ended by the close",
         .answer = at_size(kCapOfTheVersionFile, "36.0.0\n\n", ""),
         .available = true,
         .latest = "36.0.0",
         .url = std::nullopt,
         .sha256 = std::string(kCapOfTheVersionFile - 27, 'a')},
        {.name = "bytes past the declared end are not the file",
         .answer = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n36.0.0\nhttps://elsewhere/x.dmg",
         .available = true,
         .latest = "36.0.0",
         .url = std::nullopt,
         .sha256 = ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server per row, so the request count below belongs to this row alone.
        const auto server = serve(c.answer);
        const auto addresses = addresses_of(*server);
        const auto checked = check_update(addresses);
        ASSERT_TRUE(checked) << checked.error().text();
        const UpdateStatus& status = *checked;
        EXPECT_EQ(status.available, c.available);
        EXPECT_EQ(status.current, "35.0924");
        EXPECT_EQ(status.latest, c.latest);
        EXPECT_EQ(status.url, c.url.value_or(addresses.default_installer));
        EXPECT_EQ(status.sha256, c.sha256);
        ASSERT_EQ(server->requests().size(), 1u);
        // Exactly one plain GET for the version file, with the host named without its port.
        EXPECT_TRUE(server->requests()[0].starts_with(
            "GET /updates/tavori/macos_version.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    }
}

// Every failure becomes a text through check_failure_text and logs nothing under the target.
// Statuses 301, 302 and 399 fail like any other non-200 status, since redirects are not followed.
TEST_F(Update, AFetchThatFailsIsAFailedCheck) {
    const auto not_found = serve(http_answer(404, "Not Found", "36.0.0\nhttps://h/x.dmg\nabc"));
    // One byte past the cap, with and without a declared length: refused before
    // the page sees any of it.
    const auto huge =
        serve(at_size(kCapOfTheVersionFile + 1, "36.0.0\n\n", "Content-Length: {}\r\n"));
    // 65537 bytes in all, one past the cap; refused both with and without Content-Length.
    const auto huge_undeclared = serve(at_size(kCapOfTheVersionFile + 1, "36.0.0\n\n", ""));
    const auto server_error = serve(http_answer(500, "Oops", "36.0.0"));
    // Redirects are not followed, so a 3xx body is never the version file.
    const auto found = serve(http_answer(302, "Found", "<html>moved</html>"));
    const auto moved = serve(http_answer(301, "Moved Permanently", "36.0.0"));
    const auto last_redirect = serve(http_answer(399, "X", "36.0.0"));
    struct Case {
        std::string_view name;
        std::string address;
        std::string text;
    };
    const Case cases[] = {
        {.name = "nothing listening",
         .address = "127.0.0.1:" + std::to_string(closed_tcp_port()),
         .text = "update check failed: could not connect"},
        {.name = "not found",
         .address = "127.0.0.1:" + std::to_string(not_found->port()),
         .text = "update check failed: HTTP 404"},
        {.name = "server error",
         .address = "127.0.0.1:" + std::to_string(server_error->port()),
         .text = "update check failed: HTTP 500"},
        {.name = "a version file above its cap",
         .address = "127.0.0.1:" + std::to_string(huge->port()),
         .text = "update check failed: answer larger than 65536 bytes"},
        {.name = "a version file above its cap, without a declared length",
         .address = "127.0.0.1:" + std::to_string(huge_undeclared->port()),
         .text = "update check failed: answer larger than 65536 bytes"},
        {.name = "found elsewhere",
         .address = "127.0.0.1:" + std::to_string(found->port()),
         .text = "update check failed: HTTP 302"},
        {.name = "moved permanently",
         .address = "127.0.0.1:" + std::to_string(moved->port()),
         .text = "update check failed: HTTP 301"},
        {.name = "the last redirect status",
         .address = "127.0.0.1:" + std::to_string(last_redirect->port()),
         .text = "update check failed: HTTP 399"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture per row, so the empty-log check sees only this row's lines.
        LogCapture log;
        const auto checked = check_update(addresses_on(c.address));
        ASSERT_FALSE(checked);
        EXPECT_EQ(check_failure_text(checked.error()), c.text);
        EXPECT_TRUE(log.of(kTarget).empty());
    }
}

// A server that sends the whole file and keeps the connection open, or ends
// TLS without its closing alert, still gives the file: its declared end was
// reached.
TEST_F(Update, AVersionFileEndsAtItsDeclaredLength) {
    // Reaching the declared length ends the read, whether the server then holds the connection
    // open or drops TLS without its closing alert.
    const std::string file = http_answer(200, "OK", "36.0.0\nhttps://h/i.dmg\nabc");
    const std::pair<std::string_view, tavori_testing::Handler> cases[] = {
        {"connection held open", LoopbackServer::answer_and_hold(file)},
        {"closed without the TLS closing alert",
         [file](tavori_testing::Connection& c) {
             // Takes the request before answering, so the client's write completes.
             c.read_request();
             c.send(file);
             // Ends the connection without the TLS close, right after the whole file.
             c.close_abruptly();
         }},
    };
    for (const auto& [name, handler] : cases) {
        SCOPED_TRACE(name);
        const auto server = serve_with(handler);
        const auto checked = check_update(addresses_of(*server));
        ASSERT_TRUE(checked) << check_failure_text(checked.error());
        EXPECT_EQ(checked->latest, "36.0.0");
        EXPECT_EQ(checked->url, "https://h/i.dmg");
        EXPECT_EQ(checked->sha256, "abc");
    }
}

// A server that drips the file a byte at a time never lets a 5 s read time
// out; the check's own deadline ends it.
TEST_F(Update, AVersionFileThatDripsEndsAtTheChecksDeadline) {
    const auto server = serve_with(
        LoopbackServer::drip("HTTP/1.1 200 OK\r\n\r\n36", std::chrono::milliseconds(100), 200));
    const auto checked = check_update(addresses_of(*server));
    ASSERT_FALSE(checked);
    // The text names the check's 10 s deadline, not the 5 s read time-out.
    EXPECT_EQ(check_failure_text(checked.error()), "update check failed: timed out after 10 s");
}

TEST_F(Update, TheAddressOnlyFormNamesTheConfiguredInstaller) {
    const auto server = serve(http_answer(200, "OK", "36.0.0"));
    // The form taking only the version file address fills in the configured installer, not one on
    // this test server.
    const auto status = check_update(addresses_of(*server).version_file);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->available);
    EXPECT_EQ(status->url, configured_addresses().default_installer);
}

// ---- the download -----------------------------------------------------------

TEST_F(Update, OnlyLowerCaseHttpSchemesAreFetched) {
    const auto server = serve_installer();
    const std::string rest = "127.0.0.1:" + std::to_string(server->port()) + "/Setup.dmg";
    for (const std::string& url :
         {"HTTPS://" + rest, "Https://" + rest, "ftp://" + rest, rest, " https://" + rest}) {
        SCOPED_TRACE(url);
        const auto staged = stage_installer(url, digest_of(kInstaller), downloads_);
        EXPECT_EQ(error_of(staged), "update URL must be http(s)://");
    }
    EXPECT_EQ(server->connections(), 0u);
    EXPECT_TRUE(names_in(downloads_).empty());
}

// The caller gets a short text, either the HTTP status or "download failed". The cause rides in
// download, and one warning with the detail goes to the log.
TEST_F(Update, FailedDownloadsGiveTheClientsTextAndLogTheirCause) {
    const auto not_found = serve(http_answer(404, "Not Found", kInstaller));
    // Declares 1000 bytes but sends 4.
    const auto short_body = serve("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nhalf");
    struct Case {
        std::string_view name;
        std::string url;
        std::string text;
        http::Cause cause;
        std::string warning;
    };
    const Case cases[] = {
        {.name = "not found",
         .url = not_found->url("/Setup.dmg"),
         .text = "HTTP 404",
         .cause = http::Cause::HttpStatus,
         .warning = "installer download failed: HTTP 404"},
        {.name = "nothing listening",
         .url = "https://127.0.0.1:" + std::to_string(closed_tcp_port()) + "/Setup.dmg",
         .text = "download failed",
         .cause = http::Cause::Connect,
         .warning = "installer download failed: could not connect"},
        {.name = "a body shorter than its length",
         .url = short_body->url("/Setup.dmg"),
         .text = "download failed",
         .cause = http::Cause::ShortBody,
         .warning = "installer download failed: the answer ended before its declared end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const auto staged = stage_installer(c.url, digest_of(kInstaller), downloads_);
        ASSERT_FALSE(staged);
        EXPECT_EQ(staged.error().text, c.text);
        ASSERT_TRUE(staged.error().download);
        EXPECT_EQ(staged.error().download->cause, c.cause);
        EXPECT_EQ(log.of(kTarget).size(), 1u);
        EXPECT_TRUE(log.has(spdlog::level::warn, kTarget, c.warning));
    }
    // No failed download leaves a file or folder behind.
    EXPECT_TRUE(names_in(downloads_).empty());
}

TEST_F(Update, AnInstallerWithoutAChecksumIsNeverStored) {
    const auto server = serve_installer();
    // An empty checksum and one of white space only, including an ideographic space, both count as
    // missing.
    for (const std::string_view sha256 : {"", " \t\u3000"}) {
        SCOPED_TRACE(sha256);
        LogCapture log;
        const auto staged = stage_installer(server->url("/Setup.dmg"), sha256, downloads_);
        EXPECT_EQ(error_of(staged), kNoChecksum);
        EXPECT_TRUE(log.has(spdlog::level::warn, kTarget, kNoChecksum));
    }
    EXPECT_TRUE(names_in(downloads_).empty());
}

// A prefix, a longer value and another file's digest are all mismatches. The surrounding blanks
// are trimmed, so the message shows the value without them.
TEST_F(Update, AChecksumThatDiffersIsNamedBesideTheActualOne) {
    const auto server = serve_installer();
    const std::string actual = digest_of(kInstaller);
    const std::string other = digest_of("something else");
    for (const std::string& expected : {actual.substr(0, 63), actual + "0", other}) {
        SCOPED_TRACE(expected);
        const auto staged =
            stage_installer(server->url("/Setup.dmg"), " " + expected + " ", downloads_);
        EXPECT_EQ(error_of(staged), "checksum mismatch: expected " + expected + ", got " + actual);
    }
    EXPECT_TRUE(names_in(downloads_).empty());
}

TEST_F(Update, AMatchingChecksumStoresTheInstallerPrivately) {
    const auto server = serve_installer();
    const std::string actual = digest_of(kInstaller);
    LogCapture log;
    // Surrounding white space and upper-case hex still match, and the log shows the digest as
    // computed.
    const auto staged =
        stage_installer(server->url("/dl/Setup.dmg"), "\t " + upper(actual) + " \n", downloads_);
    ASSERT_TRUE(staged) << staged.error().text;
    // The installer lands in a folder of its own, created inside downloads_ with a tavori-update-
    // prefix.
    const fs::path own_folder = staged->parent_path();
    EXPECT_EQ(own_folder.parent_path(), downloads_);
    EXPECT_TRUE(own_folder.filename().string().starts_with("tavori-update-"));
    EXPECT_EQ(staged->filename(), "Setup.dmg");
    EXPECT_EQ(read_file(*staged), kInstaller);
    struct stat info {};
    // lstat, so a link would be examined itself rather than followed.
    ASSERT_EQ(::lstat(staged->c_str(), &info), 0);
    // Masking with 07777 keeps the permission bits plus setuid, setgid and sticky. The file is
    // read-write for its owner only, and the folder is open to its owner only.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::lstat(own_folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // Nothing else is created beside the private folder or inside it.
    EXPECT_EQ(names_in(downloads_), std::vector<std::string>{own_folder.filename().string()});
    EXPECT_EQ(names_in(own_folder), std::vector<std::string>{"Setup.dmg"});
    EXPECT_TRUE(log.has(spdlog::level::info, kTarget, "update checksum verified (" + actual + ")"));
    EXPECT_TRUE(server->requests().at(0).starts_with("GET /dl/Setup.dmg HTTP/1.1\r\n"));
}

// The file takes the last path segment as its name. A query anywhere in the path, a trailing
// slash, "." or ".." gives the fallback name instead, while "..." is an ordinary name.
TEST_F(Update, TheFileIsNamedAfterTheLastSegmentOfTheUrl) {
    const auto server = serve_installer();
    struct Case {
        std::string_view name;
        std::string_view path;
        std::string_view file;
    };
    const Case cases[] = {
        {.name = "a file name", .path = "/dl/Setup.dmg", .file = "Setup.dmg"},
        {.name = "a slash inside the query",
         .path = "/dir?y=/evil.sh",
         .file = "Velantrix_Tavori_Update.dmg"},
        {.name = "query in an earlier segment",
         .path = "/a?b/Setup.dmg",
         .file = "Velantrix_Tavori_Update.dmg"},
        {.name = "slash at the end", .path = "/dl/", .file = "Velantrix_Tavori_Update.dmg"},
        {.name = "query in the last segment",
         .path = "/dl/get?id=7",
         .file = "Velantrix_Tavori_Update.dmg"},
        {.name = "parent folder", .path = "/dl/..", .file = "Velantrix_Tavori_Update.dmg"},
        {.name = "this folder", .path = "/dl/.", .file = "Velantrix_Tavori_Update.dmg"},
        {.name = "dots that are a name", .path = "/dl/...", .file = "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto staged = stage_installer(server->url(c.path), digest_of(kInstaller), downloads_);
        ASSERT_TRUE(staged) << staged.error().text;
        EXPECT_EQ(staged->filename(), c.file);
        EXPECT_EQ(staged->parent_path().parent_path(), downloads_);
        EXPECT_EQ(read_file(*staged), kInstaller);
        // discard_staged removes the file and its private folder, as the next check shows.
        discard_staged(*staged);
        EXPECT_TRUE(names_in(downloads_).empty());
    }
    // No name, not even one with a slash inside its query, reached outside downloads_.
    EXPECT_TRUE(names_in(outside_).empty());
}

// installer_name on its own: a fragment, like a query, leads to the fallback name.
TEST(InstallerName, IsTheLastSegmentOfAUrlWithoutQueryOrFragment) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"https://h/dl/Setup.dmg", "Setup.dmg"},
        {"https://h/dl/Setup.dmg#top", "Velantrix_Tavori_Update.dmg"},
        {"https://h/dir#x/evil.sh", "Velantrix_Tavori_Update.dmg"},
        {"https://h/dir?y=/evil.sh", "Velantrix_Tavori_Update.dmg"},
        {"https://h/", "Velantrix_Tavori_Update.dmg"},
        {"https://h/..", "Velantrix_Tavori_Update.dmg"},
    };
    for (const auto& [url, name] : cases) EXPECT_EQ(installer_name(url), name) << url;
}

TEST_F(Update, TheTemporaryFolderIsTmpdirOrTmp) {
    const auto server = serve_installer();
    ::setenv("TMPDIR", downloads_.c_str(), 1);
    // temporary_folder reads TMPDIR, and stage_installer without a folder stores the installer
    // there.
    EXPECT_EQ(temporary_folder(), downloads_);
    const auto staged = stage_installer(server->url("/Setup.dmg"), digest_of(kInstaller));
    ::setenv("TMPDIR", "", 1);
    // An empty TMPDIR counts as unset.
    EXPECT_EQ(temporary_folder(), "/tmp");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(temporary_folder(), "/tmp");
    // Checked only after TMPDIR is gone again, so a failed ASSERT cannot leave it pointing at this
    // test's folder for later tests in the process.
    ASSERT_TRUE(staged) << staged.error().text;
    EXPECT_EQ(staged->parent_path().parent_path(), downloads_);
}

TEST_F(Update, EachDownloadHasAFolderOfItsOwn) {
    const auto server = serve_installer();
    const auto first = stage_installer(server->url("/Setup.dmg"), digest_of(kInstaller), downloads_);
    const auto second =
        stage_installer(server->url("/Setup.dmg"), digest_of(kInstaller), downloads_);
    ASSERT_TRUE(first && second);
    // Two downloads of one URL get different folders, so neither overwrites the other.
    EXPECT_NE(first->parent_path(), second->parent_path());
    EXPECT_EQ(read_file(*first), kInstaller);
    EXPECT_EQ(read_file(*second), kInstaller);
}

// Names someone else planted in the shared folder neither block the update nor
// are written through.
TEST_F(Update, NamesPlantedInTheSharedFolderChangeNothing) {
    const auto server = serve_installer();
    write_file(outside_ / "precious", "precious");
    // Links under both names a download could use: one points at an existing outside file, the
    // other at a file that does not exist.
    fs::create_symlink(outside_ / "precious", downloads_ / "Setup.dmg");
    fs::create_symlink(outside_ / "absent", downloads_ / "Velantrix_Tavori_Update.dmg");
    // "/" falls back to the generic name, so each planted link is met once.
    for (const std::string_view path : {"/Setup.dmg", "/"}) {
        SCOPED_TRACE(path);
        const auto staged = stage_installer(server->url(path), digest_of(kInstaller), downloads_);
        ASSERT_TRUE(staged) << staged.error().text;
        EXPECT_EQ(read_file(*staged), kInstaller);
        discard_staged(*staged);
    }
    // The target kept its content, and no file appeared where the dangling link points.
    EXPECT_EQ(read_file(outside_ / "precious"), "precious");
    EXPECT_EQ(names_in(outside_), std::vector<std::string>{"precious"});
    // The planted links remain, and the private folders were discarded.
    EXPECT_EQ(names_in(downloads_),
              (std::vector<std::string>{"Setup.dmg", "Velantrix_Tavori_Update.dmg"}));
}

// The writer itself still refuses what it must never write through.
TEST_F(Update, TheWriterRefusesALinkAFileOfAnotherUserAndAFailedRename) {
    // The raw bytes write_installer takes, viewed over kInstaller.
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(kInstaller.data()), kInstaller.size());
    write_file(outside_ / "precious", "precious");
    fs::create_symlink(outside_ / "precious", downloads_ / "link.dmg");
    // write_installer itself refuses a symbolic link at the path and names the path.
    EXPECT_EQ(error_of(write_installer(downloads_ / "link.dmg", bytes)),
              "refusing to store the installer as " + (downloads_ / "link.dmg").string() +
                  ": it is a symbolic link");
    EXPECT_EQ(read_file(outside_ / "precious"), "precious");

    fs::create_directories(downloads_ / "dir.dmg" / "inside");
    // A directory at the path fails with the system's EISDIR text and keeps its content.
    EXPECT_EQ(error_of(write_installer(downloads_ / "dir.dmg", bytes)),
              std::system_category().message(EISDIR));
    EXPECT_TRUE(fs::is_directory(downloads_ / "dir.dmg" / "inside"));

    // Only root can give a file another owner; otherwise this part is skipped.
    if (::geteuid() == 0) {
        const fs::path theirs = downloads_ / "theirs.dmg";
        write_file(theirs, "theirs");
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        EXPECT_EQ(error_of(write_installer(theirs, bytes)),
                  "refusing to store the installer as " + theirs.string() +
                      ": it belongs to another user");
        EXPECT_EQ(read_file(theirs), "theirs");
    }
    // The link and the directory, plus theirs.dmg under root: no refusal left a file of its own.
    EXPECT_EQ(names_in(downloads_).size(), ::geteuid() == 0 ? 3u : 2u);
}

TEST_F(Update, AWriteThatRunsOutOfRoomLeavesTheOldInstallerWhole) {
    // A private mount namespace needs root; without it the test is skipped rather than failed.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "cannot make a private mount namespace";
    // Makes every mount private, so the tmpfs below stays inside this process's namespace.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    // A 64 KiB tmpfs over downloads_, far smaller than the 1 MiB installer.
    ASSERT_EQ(::mount("tmpfs", downloads_.c_str(), "tmpfs", 0, "size=64k"), 0);

    const std::string large(1 << 20, 'x');
    const auto server = serve(http_answer(200, "OK", large));
    write_file(downloads_ / "Setup.dmg", "an older installer");
    const auto staged = stage_installer(server->url("/Setup.dmg"), digest_of(large), downloads_);
    // The error is the system's text for ENOSPC.
    EXPECT_EQ(error_of(staged), std::system_category().message(ENOSPC));
    // The private folder went with the failed write.
    EXPECT_EQ(read_file(downloads_ / "Setup.dmg"), "an older installer");
    // Only the older file remains in downloads_.
    EXPECT_EQ(names_in(downloads_), std::vector<std::string>{"Setup.dmg"});
    ::umount2(downloads_.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace tavori_core::update
