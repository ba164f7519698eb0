// Feedback mail: the form's records, the built message as an independent MIME
// reader (Python's email package) sees it, and submission to a real SMTP
// server (aiosmtpd) on loopback with TLS from the first byte and the test CA,
// which the transport trusts through OpenSSL's SSL_CERT_FILE.
#include "tavori_core/feedback.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "feedback/internal.hpp"
#include "tavori_core/config.hpp"
#include "tavori_testing/temp_home.hpp"
#include "tavori_testing/test_ca.hpp"

// Declared by hand because posix_spawn below passes the whole current environment to each child,
// including the HOME and SSL_CERT_FILE values that the fixture sets.
extern char** environ;

namespace tavori_core::feedback {
namespace {

namespace fs = std::filesystem;
using json::Json;
using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The Python interpreter is named by absolute path because posix_spawn does no PATH search.
constexpr const char* kPython = "/usr/bin/python3";
// This preprocessor value is the folder holding the peer scripts used below, read_mail.py and
// smtp_server.py.
const std::string kPeers = TAVORI_TEST_PEERS;
constexpr std::string_view kFeedbackAddress = "feedback@velantrix.example";
// The server peer is started with this user and password, and the tests expect the client to send
// exactly these values, so both sides must read the same constants.
constexpr std::string_view kUser = "tavorifb";
constexpr std::string_view kPassword = "Pa55word-of-14";

// A program with its standard input and output on pipes; standard error is ours.
class Child {
  public:
    // The pipes are made with O_CLOEXEC so the far ends do not leak into the child. The dup2
    // actions then give the child fresh copies as its descriptors 0 and 1, which stay open across
    // exec. If a pipe cannot be made, every descriptor stays -1 and finish has nothing to close or
    // wait for.
    explicit Child(const std::vector<std::string>& argv) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        // If only the second pipe fails, both ends of the first are closed so nothing stays open
        // in the test process.
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> args;
        // posix_spawn takes non-const pointers but does not write through them. The strings in
        // argv outlive the call, so their c_str pointers stay valid.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // A failed spawn leaves pid_ at -1, so finish skips waitpid. The pipes are still set up,
        // so reads simply reach end of file.
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = ::fdopen(out[0], "r");
    }
    // Runs finish, so a child is never left running and its pipes never outlive the object, even
    // when a test stops early on an ASSERT.
    ~Child() { finish(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line without its line end; nothing at the end of the output.
    std::optional<std::string> read_line() {
        std::string line;
        int c = EOF;
        // Reading stops at the newline, which is consumed and not kept. A null output_ (fdopen
        // failed or finish already ran) leaves c at EOF, so the call returns nothing.
        while (output_ != nullptr && (c = std::fgetc(output_)) != EOF && c != '\n')
            line.push_back(static_cast<char>(c));
        // A last line without a newline is still returned; the call after it then finds EOF with
        // an empty line and returns nothing. An empty line in the middle comes back as an empty
        // string, not as nothing.
        if (c == EOF && line.empty()) return std::nullopt;
        return line;
    }

    // Closes its input, reads the rest of its output and waits for it.
    std::vector<std::string> finish() {
        // Closing the child's input comes first, so a child that reads until end of input can
        // finish and close its output. Without this, the read loop below could wait for ever.
        if (input_ >= 0) ::close(input_);
        input_ = -1;
        std::vector<std::string> lines;
        while (auto line = read_line()) lines.push_back(std::move(*line));
        if (output_ != nullptr) std::fclose(output_);
        output_ = nullptr;
        // The exit status is not kept; callers judge the child only by what it wrote.
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return lines;
    }

  private:
    // A value of -1 for pid_ or input_, or a null output_, marks that resource as absent or
    // already released, so finish can run twice, once by hand and again from the destructor.
    pid_t pid_ = -1;
    int input_ = -1;
    FILE* output_ = nullptr;
};

// EVP_DecodeBlock writes 3 bytes for each 4 input characters and counts padding as zero bytes. The
// buffer is sized for that, plus slack.
std::string base64_decoded(const std::string& text) {
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    // Returning a marker instead of failing lets the comparisons that call this function report a
    // mismatch that shows the bad input.
    if (n < 0) return "<not base64>";
    std::size_t length = static_cast<std::size_t>(n);
    // This removes the zero bytes the padding produced, one per trailing '='. For example, "eA=="
    // decodes to a length of 3, two '=' take it down to 1, and the result is "x".
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --length;
    bytes.resize(length);
    return bytes;
}

// Parent folders are created first, so a settings file can be written below a fresh temporary
// home. The file is written in binary mode, so CR LF pairs in a message reach the Python reader
// unchanged.
void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Every header line, the parts' included, of the message: the lines up to each
// empty line that follows the message's or a part's start.
std::vector<std::string> header_lines(std::string_view text) {
    std::vector<std::string> lines;
    bool in_head = true;
    // The text is walked one CR LF line at a time; a final piece without CR LF is still looked at,
    // and then the loop stops.
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        const std::string_view line = text.substr(0, end);
        // Any line starting with "--=_" is taken as a part boundary, so this relies on the
        // composer's boundaries having that prefix. A boundary opens a part's header; the first
        // empty line after it closes the header.
        if (line.empty()) in_head = false;
        else if (line.starts_with("--=_")) in_head = true;
        else if (in_head) lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 2);
    }
    return lines;
}

// Every line ends with CR LF and holds at most 998 characters.
bool lines_are_well_formed(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        // A last piece without CR LF fails, so a well-formed message must end with CR LF. The
        // 998-character limit does not count the CR LF.
        if (end == std::string_view::npos || end > 998) return false;
        const std::string_view line = text.substr(0, end);
        // The line before CR LF must hold no lone CR or LF of its own, which could otherwise end a
        // header early for some readers.
        if (line.find_first_of("\r\n") != std::string_view::npos) return false;
        text.remove_prefix(end + 2);
    }
    return true;
}

// HOME in a fresh folder (the settings document lives below it), and the test
// CA trusted as one of the system's roots.
class FeedbackTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The CA is made once for the whole suite. SSL_CERT_FILE is set before any test builds a
        // transport, so OpenSSL loads the test CA as a trusted root alongside the built-in ones.
        ca_ = new tavori_testing::TestCa();
        ::setenv("SSL_CERT_FILE", ca_->pem_path().c_str(), 1);
    }
    static void TearDownTestSuite() {
        ::unsetenv("SSL_CERT_FILE");
        // The variable is removed before the CA is freed, so nothing later in the process points
        // OpenSSL at a file that belongs to a destroyed CA.
        delete ca_;
        ca_ = nullptr;
    }
    // An empty path would mean the temporary home was not made, and every file written later would
    // land in the wrong place.
    void SetUp() override { ASSERT_FALSE(folder_.empty()); }

    void write_settings(std::string_view document) {
        // The settings go where the configuration code itself looks, below the temporary home, so
        // compose and settings_copy read this document.
        write_file(config::config_dir() / "settings.json", document);
    }

    // What Python's email package reads from the message.
    Json read_back(const std::string& message) {
        const fs::path file = folder_ / "message.eml";
        write_file(file, message);
        // The script gets the message file's path as its argument and is expected to print its
        // findings as a single JSON line.
        Child reader({kPython, kPeers + "/read_mail.py", file.string()});
        const auto lines = reader.finish();
        // Any other count of lines, or text that is not JSON, yields a value that is not an
        // object, so callers' is_object checks fail with the message text attached.
        if (lines.size() != 1) return Json();
        return Json::parse(lines.front(), nullptr, false);
    }

    std::string composed_text(const FeedbackPayload& payload) {
        auto mail = compose(payload, kFeedbackAddress, std::time(nullptr));
        // EXPECT and not ASSERT is used here so that a failed compose is reported with its error
        // text, and the caller gets an empty string, which its later checks then reject.
        EXPECT_TRUE(mail) << mail.error();
        return mail ? mail->text : std::string();
    }

    // This is static because the suite-level setup and teardown, which have no instance, own the
    // CA.
    static inline tavori_testing::TestCa* ca_ = nullptr;
    tavori_testing::TempHome home_{"tavori-feedback"};
    // This member must come after home_, because members are initialised in order of declaration
    // and this one reads the path of the home that is already made.
    const fs::path folder_ = home_.path();
};

// ---------------------------------------------------------------------------
// Readers

TEST(FeedbackReaders, GiveTheRecordOrTheReadersText) {
    struct Case {
        std::string name;
        std::string input;
        // An empty string means the input must be read without error; otherwise the reader's error
        // text must equal this string exactly.
        std::string error;  // empty: read
    };
    const std::string attachment = R"({"name": "a.txt", "mime": "text/plain", "data": "x"})";
    const Case cases[] = {
        {.name = "object",
         .input = R"({"displayName": "Ann", "fromEmail": "a@b.c", "subject": "S",
                      "htmlBody": "<p>x</p>", "attachments": [], "other": 1})",
         .error = ""},
        {.name = "array of five",
         .input = R"(["Ann", "a@b.c", "S", "<p>x</p>", [["a.txt", "text/plain", "x"]]])",
         .error = ""},
        {.name = "array of four",
         .input = R"(["Ann", "a@b.c", "S", "<p>x</p>"])",
         .error = "invalid length 4, expected struct FeedbackPayload with 5 elements"},
        {.name = "array of six",
         .input = R"(["Ann", "a@b.c", "S", "<p>x</p>", [], 1])",
         .error = "invalid length 6, expected fewer elements in array"},
        {.name = "empty object", .input = "{}", .error = "missing field `displayName`"},
        {.name = "only attachments missing",
         .input = R"({"displayName": "", "fromEmail": "", "subject": "", "htmlBody": ""})",
         .error = "missing field `attachments`"},
        {.name = "htmlBody missing",
         .input = R"({"displayName": "", "fromEmail": "", "subject": "", "attachments": []})",
         .error = "missing field `htmlBody`"},
        {.name = "number for a string",
         .input = R"(["Ann", 5, "S", "", []])",
         .error = "invalid type: integer `5`, expected a string"},
        {.name = "string for the attachments",
         .input = R"(["Ann", "", "S", "", "none"])",
         .error = "invalid type: string \"none\", expected a sequence"},
        {.name = "payload not a record",
         .input = R"("text")",
         .error = "invalid type: string \"text\", expected struct FeedbackPayload"},
        {.name = "payload null",
         .input = "null",
         .error = "invalid type: null, expected struct FeedbackPayload"},
        {.name = "attachment not a record",
         .input = R"(["", "", "", "", [7]])",
         .error = "invalid type: integer `7`, expected struct FeedbackAttachment"},
        {.name = "attachment array of two",
         .input = R"(["", "", "", "", [["a.txt", "text/plain"]]])",
         .error = "invalid length 2, expected struct FeedbackAttachment with 3 elements"},
        {.name = "attachment array of four",
         .input = R"(["", "", "", "", [["a.txt", "text/plain", "x", "y"]]])",
         .error = "invalid length 4, expected fewer elements in array"},
        {.name = "attachment without mime",
         .input = R"(["", "", "", "", [{"name": "a.txt", "data": "x"}]])",
         .error = "missing field `mime`"},
        {.name = "attachment data not text",
         .input = R"(["", "", "", "", [{"name": "a", "mime": "", "data": true}]])",
         .error = "invalid type: boolean `true`, expected a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The input is parsed with exceptions on, so a case with malformed JSON would abort the
        // test instead of reaching from_json.
        const auto read = FeedbackPayload::from_json(Json::parse(c.input));
        if (c.error.empty()) {
            EXPECT_TRUE(read) << read.error();
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), c.error);
        }
    }
}

TEST(FeedbackReaders, FillTheFieldsInTableOrder) {
    // In the array form the fields are taken by position: name, e-mail, subject, body,
    // attachments. An attachment list may mix the object form and the array form.
    const auto read = FeedbackPayload::from_json(Json::parse(
        R"(["Ann, Acme", " a@b.c ", "Subject", "<p>Hi</p>",
            [{"name": "n.csv", "mime": "text/csv", "data": "1,2"}, ["m", "", "d"]]])"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->display_name, "Ann, Acme");
    // The reader keeps surrounding spaces; trimming happens only when the mail is composed, as the
    // read-back tests show.
    EXPECT_EQ(read->from_email, " a@b.c ");
    EXPECT_EQ(read->subject, "Subject");
    EXPECT_EQ(read->html_body, "<p>Hi</p>");
    ASSERT_EQ(read->attachments.size(), 2u);
    EXPECT_EQ(read->attachments[0].name, "n.csv");
    EXPECT_EQ(read->attachments[0].mime, "text/csv");
    EXPECT_EQ(read->attachments[0].data, "1,2");
    EXPECT_EQ(read->attachments[1].name, "m");
    EXPECT_EQ(read->attachments[1].data, "d");
}

// ---------------------------------------------------------------------------
// The built message, read back by Python's email package

const std::string kSettingsWithToken = R"({"mode": "dark", "udp": {"port": 9257},
    "wsApi": {"port": 9258, "enabled": true, "faderMaxPlus10Db": false, "token": "s3cret-token"}})";
// The copy the mail carries: pretty form, no token.
const std::string kSettingsCopy = R"({
  "mode": "dark",
  "udp": {
    "port": 9257
  },
  "wsApi": {
    "enabled": true,
    "faderMaxPlus10Db": false,
    "port": 9258
  }
})";

// The name and address are padded with spaces and a tab to show that compose trims them before
// writing the From and Reply-To headers.
FeedbackPayload page_payload() {
    return FeedbackPayload{
        .display_name = "  Ann Lee, Acme GmbH  ",
        .from_email = "  ann.lee@example.org \t",
        .subject = "Velantrix Tavori: Bug report",
        .html_body = "<p>Faders &amp; meters &lt;3<br>second line<br>.dot line</p>",
        .attachments = {},
    };
}

// These are the header names in the order the reader reports them, with Reply-To present, which
// happens only when the payload carries a usable address.
const std::vector<std::string> kHeadersWithReplyTo = {
    "From", "To", "Subject", "Reply-To", "Date", "Message-ID", "MIME-Version", "Content-Type"};

// This matches the shape in which the reader reports an address header: a list of mailboxes, each
// with a display_name and an address.
Json mailbox(std::string_view display_name, std::string_view address) {
    return Json::array({{{"display_name", display_name}, {"address", address}}});
}

TEST_F(FeedbackTest, ThePageFormReadsBackWhole) {
    write_settings(kSettingsWithToken);
    const std::string text = composed_text(page_payload());
    EXPECT_TRUE(lines_are_well_formed(text));
    // This search sees only text that is not encoded. The settings part is base64, so it is
    // checked by decoding it and comparing with kSettingsCopy, which holds no token.
    EXPECT_EQ(text.find("s3cret-token"), std::string::npos);

    const Json mail = read_back(text);
    ASSERT_TRUE(mail.is_object()) << text;
    EXPECT_EQ(mail["header_names"], Json(kHeadersWithReplyTo));
    EXPECT_EQ(mail["from"], mailbox("Ann Lee, Acme GmbH", "ann.lee@example.org"));
    EXPECT_EQ(mail["to"], mailbox("Velantrix Tavori", kFeedbackAddress));
    EXPECT_EQ(mail["reply_to"], mailbox("Ann Lee, Acme GmbH", "ann.lee@example.org"));
    EXPECT_EQ(mail["subject"], "Velantrix Tavori: Bug report");
    EXPECT_EQ(mail["has_date"], true);
    EXPECT_EQ(mail["mime_version"], "1.0");
    EXPECT_EQ(mail["content_type"], "multipart/mixed");
    // An empty defects list means the Python parser needed no repairs to read any part of the
    // message.
    EXPECT_EQ(mail["defects"], Json::array());

    const Json& parts = mail["parts"];
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]["content_type"], "text/html");
    EXPECT_EQ(parts[0]["charset"], "utf-8");
    // A null disposition means the body part has no Content-Disposition header, so it is shown as
    // the message, not as an attachment.
    EXPECT_EQ(parts[0]["disposition"], nullptr);
    EXPECT_EQ(base64_decoded(parts[0]["data"]), page_payload().html_body);
    EXPECT_EQ(parts[1]["content_type"], "application/json");
    EXPECT_EQ(parts[1]["charset"], "utf-8");
    EXPECT_EQ(parts[1]["disposition"], "attachment");
    EXPECT_EQ(parts[1]["filename"], "settings.json");
    EXPECT_EQ(base64_decoded(parts[1]["data"]), kSettingsCopy);
}

TEST_F(FeedbackTest, WithoutAnEmailTheMailComesFromTheFeedbackMailbox) {
    FeedbackPayload payload = page_payload();
    payload.display_name = "Unmentioned Name";
    // An address made only of spaces and a tab counts as no address at all. The display name is
    // then dropped too, so From falls back to the feedback mailbox and no Reply-To is written.
    payload.from_email = " \t ";
    const std::string text = composed_text(payload);
    EXPECT_EQ(text.find("Unmentioned"), std::string::npos);

    const Json mail = read_back(text);
    ASSERT_TRUE(mail.is_object()) << text;
    EXPECT_EQ(mail["header_names"],
              Json({"From", "To", "Subject", "Date", "Message-ID", "MIME-Version", "Content-Type"}));
    EXPECT_EQ(mail["from"], mailbox("Velantrix Tavori", kFeedbackAddress));
    EXPECT_EQ(mail["to"], mailbox("Velantrix Tavori", kFeedbackAddress));
    EXPECT_EQ(mail["reply_to"], nullptr);
    // The dropped name must not appear in any decoded part either, not only in the headers.
    for (const Json& part : mail["parts"])
        EXPECT_EQ(base64_decoded(part["data"]).find("Unmentioned"), std::string::npos);
}

TEST_F(FeedbackTest, HostileOrUnusualHeaderTextStaysInItsHeader) {
    struct Case {
        std::string name;
        std::string display_name;
        std::string subject;
        // When set, this is the name that is expected back after line breaks in the given name
        // become single spaces; otherwise the given name is expected back unchanged.
        std::optional<std::string> shown_name = std::nullopt;  // when not the given one
        // Python's phrase reader keeps the white space between adjacent encoded
        // words, which RFC 2047 drops; a name without spaces is compared without them.
        bool compare_without_spaces = false;
    };
    // The subjects with CR LF must come back whole as the subject, with no Bcc header and no early
    // body, while header_names stays the same. This shows that injected breaks are encoded and not
    // written raw.
    const Case cases[] = {
        {.name = "plain", .display_name = "Ann Lee", .subject = "General"},
        {.name = "comma and quote",
         .display_name = R"(Lee, Ann "The Fader" O\Brien)",
         .subject = "Question"},
        {.name = "CR LF in subject",
         .display_name = "Ann",
         .subject = "Hello\r\nBcc: victim@example.net\r\n\r\nbody"},
        {.name = "LF in name",
         .display_name = "Eve\nBcc: victim@example.net",
         .subject = "x",
         .shown_name = "Eve Bcc: victim@example.net"},
        {.name = "CR LF in name",
         .display_name = "Eve\r\nTo: victim@example.net\r",
         .subject = "y",
         .shown_name = "Eve To: victim@example.net"},
        {.name = "non-ASCII",
         .display_name = "Zoë Ångström, Müller & Söhne",
         .subject = "Grüße — ünïcødé ✓ 🎚"},
        {.name = "encoded-word look-alikes",
         .display_name = "=?utf-8?b?SGk=?=",
         .subject = "=?utf-8?q?not_decoded?="},
        {.name = "angle brackets and at sign",
         .display_name = "<admin@velantrix.example>",
         .subject = "<b>@</b>"},
        {.name = "double space, tab and edge spaces",
         .display_name = "A  B",
         .subject = "  padded\t "},
        {.name = "empty subject", .display_name = "Ann", .subject = ""},
        {.name = "long ASCII subject", .display_name = "Ann", .subject = std::string(1500, 'a')},
        {.name = "long non-ASCII name and subject",
         .display_name =
             [] {
                 std::string s;
                 for (int i = 0; i < 120; ++i) s += "Ö";
                 return s;
             }(),
         .subject =
             [] {
                 std::string s;
                 for (int i = 0; i < 300; ++i) s += "é€";
                 return s;
             }(),
         .compare_without_spaces = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedbackPayload payload = page_payload();
        payload.display_name = c.display_name;
        payload.subject = c.subject;
        const std::string text = composed_text(payload);
        EXPECT_TRUE(lines_are_well_formed(text));
        const Json mail = read_back(text);
        if (!mail.is_object()) {
            ADD_FAILURE() << "not read back:\n" << text;
            continue;
        }
        // The expected address is the payload's trimmed one in every case; only the display name
        // varies.
        const std::string shown = c.shown_name.value_or(c.display_name);
        EXPECT_EQ(mail["header_names"], Json(kHeadersWithReplyTo));
        for (const char* header : {"from", "reply_to"}) {
            Json read = mail[header];
            // Only a read-back that holds exactly one mailbox is changed; any other shape is left
            // as it is, so the comparison below fails on it.
            if (c.compare_without_spaces && read.size() == 1)
                std::erase(read[0]["display_name"].get_ref<std::string&>(), ' ');
            EXPECT_EQ(read, mailbox(shown, "ann.lee@example.org")) << header;
        }
        // Even a subject with CR LF, encoded-word look-alikes or edge white space must come back
        // exactly as given, which checks that it was encoded and not copied raw.
        EXPECT_EQ(mail["subject"], c.subject);
        EXPECT_EQ(mail["defects"], Json::array());
        EXPECT_EQ(mail["parts"].size(), 2u);
    }
}

// RFC 5322 wants header lines toward 78 characters and allows no more than
// 998; RFC 2047 keeps an encoded word within 75.
TEST_F(FeedbackTest, HeaderLinesFoldTowardSeventyEightAndEncodedWordsStayWithin75) {
    std::string long_text = "é€";
    for (int i = 0; i < 200; ++i) long_text += " é€";
    // Parameters that grow when written in their normal form ("; " after each).
    std::string growing = "text/plain";
    while (growing.size() < 890) growing += ";x=y";
    FeedbackPayload payload = page_payload();
    payload.display_name = long_text;
    payload.subject = long_text;
    // The growing type is "text/plain" followed by 220 copies of ";x=y", 890 characters in all.
    // Written as "; x=y" it needs 10 + 5 × 220 = 1100 characters, past the 998 limit, so it must
    // be folded. The name and subject are 201 non-ASCII words.
    payload.attachments = {{.name = long_text, .mime = growing, .data = "d"}};
    const std::string text = composed_text(payload);
    EXPECT_TRUE(lines_are_well_formed(text));
    for (const std::string& line : header_lines(text)) {
        EXPECT_LE(line.size(), 78u) << line;
        for (std::size_t at = line.find("=?"); at != std::string::npos;
             at = line.find("=?", at + 2)) {
            // The search for "?=" starts 10 characters in, which skips the "=?utf-8?q?" opening.
            // In Q encoding the data that follows can begin with "=", and the "q?=" would
            // otherwise look like an end marker.
            const std::size_t end = line.find("?=", at + 10);
            ASSERT_NE(end, std::string::npos) << line;
            // The encoded word's length counts both "=?" and "?=". After this check, the next
            // search resumes past the end marker.
            EXPECT_LE(end + 2 - at, 75u) << line;
            at = end;
        }
    }
    const Json mail = read_back(text);
    ASSERT_TRUE(mail.is_object()) << text;
    EXPECT_EQ(mail["subject"], long_text);
    EXPECT_EQ(mail["defects"], Json::array());
    // The three parts are the body, the one attachment and the settings copy, which is added to
    // every mail.
    ASSERT_EQ(mail["parts"].size(), 3u);
    EXPECT_EQ(mail["parts"][1]["content_type"], "text/plain");
    EXPECT_EQ(mail["parts"][1]["filename"], long_text);
    EXPECT_EQ(mail["parts"][1]["defects"], Json::array());
}

// content_type_pieces splits only at "; " outside quoted strings. Each ";" stays at the end of the
// piece before it, so the header can fold at the space.
TEST(FeedbackContentType, FoldsBetweenParameters) {
    EXPECT_EQ(content_type_pieces("text/plain"), std::vector<std::string>{"text/plain"});
    EXPECT_EQ(content_type_pieces(R"(text/plain; a="x; y"; b=c)"),
              (std::vector<std::string>{"text/plain;", R"(a="x; y";)", "b=c"}));
    // A quoted string may hold an escaped quote; the "; " after it is still inside the quotes and
    // must not split.
    EXPECT_EQ(content_type_pieces(R"(a/b; q="\"; "; c=d)"),
              (std::vector<std::string>{"a/b;", R"(q="\"; ";)", "c=d"}));
}

TEST_F(FeedbackTest, TheMessageIdNamesTheFeedbackMailboxsDomain) {
    const std::string first = composed_text(page_payload());
    const std::string second = composed_text(page_payload());
    const Json mail = read_back(first);
    ASSERT_TRUE(mail.is_object()) << first;
    const std::string id = mail["message_id"].is_string() ? mail["message_id"].get<std::string>() : "";
    // The identifier is 32 lowercase hex digits, followed by the domain of the feedback address
    // given to compose.
    EXPECT_TRUE(std::regex_match(id, std::regex("<[0-9a-f]{32}@velantrix\\.example>"))) << id;
    EXPECT_EQ(read_back(second)["message_id"].get<std::string>().size(), id.size());
    // Two messages built from the same payload in the same second still differ, so the identifier
    // does not come from the time or the content alone.
    EXPECT_NE(read_back(second)["message_id"], mail["message_id"]);
}

TEST_F(FeedbackTest, AttachmentsComeBetweenTheTextAndTheSettingsInOrder) {
    write_settings(kSettingsWithToken);
    struct Expected {
        std::string content_type;
        std::optional<std::string> charset;
    };
    std::string long_name;
    for (int i = 0; i < 20; ++i) long_name += "résumé-";
    long_name += ".txt";
    FeedbackPayload payload = page_payload();
    // The names and types cover empty, invalid and CR LF-laden content types and names. Each
    // attachment must still come back as exactly one part with its name and bytes intact.
    payload.attachments = {
        {.name = "levels.csv", .mime = "text/csv; charset=utf-8", .data = "card,dB\n1,-6\n"},
        {.name = "no type.txt", .mime = "", .data = "empty type"},
        {.name = "odd type.txt", .mime = "not a content type", .data = "odd"},
        {.name = long_name, .mime = "application/octet-stream", .data = "\x01\x02\x7f ünï"},
        {.name = "evil\r\nContent-Type: text/html\r\n\r\n<b>.txt",
         .mime = "text/plain\r\nX-Injected: yes",
         .data = "--not-a-boundary\r\n.\r\n"},
        {.name = "quoted \"name\".txt", .mime = "text/plain; format=\"flowed\"", .data = ""},
    };
    // Types that are empty, invalid or carry injected lines all become text/plain. Their parts
    // carry utf-8 unless a valid type was given without a charset, as with the octet-stream and
    // flowed cases.
    const std::vector<Expected> expected = {
        {"text/csv", "utf-8"},   {"text/plain", "utf-8"},
        {"text/plain", "utf-8"}, {"application/octet-stream", std::nullopt},
        {"text/plain", "utf-8"}, {"text/plain", std::nullopt},
    };
    const std::string text = composed_text(payload);
    EXPECT_TRUE(lines_are_well_formed(text));
    const Json mail = read_back(text);
    ASSERT_TRUE(mail.is_object()) << text;
    EXPECT_EQ(mail["header_names"], Json(kHeadersWithReplyTo));
    const Json& parts = mail["parts"];
    // The two extra parts are the HTML body, first, and the settings copy, last; the attachments
    // sit between them in the order given.
    ASSERT_EQ(parts.size(), payload.attachments.size() + 2);
    EXPECT_EQ(parts.front()["content_type"], "text/html");
    for (std::size_t i = 0; i < payload.attachments.size(); ++i) {
        const FeedbackAttachment& given = payload.attachments[i];
        SCOPED_TRACE(given.name);
        const Json& part = parts[i + 1];
        EXPECT_EQ(part["content_type"], expected[i].content_type);
        EXPECT_EQ(part["charset"], expected[i].charset ? Json(*expected[i].charset) : Json());
        EXPECT_EQ(part["disposition"], "attachment");
        EXPECT_EQ(part["filename"], given.name);
        // Even the empty attachment and the one whose data looks like a boundary or an SMTP end
        // marker must come back byte for byte.
        EXPECT_EQ(base64_decoded(part["data"]), given.data);
        EXPECT_EQ(part["defects"], Json::array());
    }
    EXPECT_EQ(parts.back()["filename"], "settings.json");
    EXPECT_EQ(base64_decoded(parts.back()["data"]), kSettingsCopy);
}

TEST_F(FeedbackTest, TheSettingsCopyKeepsAllButTheToken) {
    struct Case {
        std::string name;
        std::optional<std::string> file;  // nothing: no settings file
        std::string copy;
    };
    // Unreadable documents (missing, not JSON, or not UTF-8) give a compact "{}". Any readable one
    // comes back pretty-printed with two-space indents. Only wsApi's token is removed: the object
    // key, or the array form's fourth element and any after it.
    const Case cases[] = {
        {.name = "no settings file", .file = std::nullopt, .copy = "{}"},
        {.name = "corrupt file", .file = "{\"mode\": ", .copy = "{}"},
        {.name = "not UTF-8", .file = "{\"mode\": \"\xff\"}", .copy = "{}"},
        {.name = "token only",
         .file = R"({"wsApi": {"token": "t"}})",
         .copy = "{\n  \"wsApi\": {}\n}"},
        {.name = "token elsewhere stays",
         .file = R"({"token": 1, "udp": {"token": 2}})",
         .copy = "{\n  \"token\": 1,\n  \"udp\": {\n    \"token\": 2\n  }\n}"},
        {.name = "token of the array form",
         .file = R"({"wsApi": [9258, true, false, "SECRET"]})",
         .copy = "{\n  \"wsApi\": [\n    9258,\n    true,\n    false\n  ]\n}"},
        {.name = "everything after the token in the array form",
         .file = R"({"wsApi": [9258, true, false, "SECRET", "more"]})",
         .copy = "{\n  \"wsApi\": [\n    9258,\n    true,\n    false\n  ]\n}"},
        {.name = "an array form without a token",
         .file = R"({"wsApi": [9258, true]})",
         .copy = "{\n  \"wsApi\": [\n    9258,\n    true\n  ]\n}"},
        {.name = "wsApi not an object",
         .file = R"({"wsApi": "token"})",
         .copy = "{\n  \"wsApi\": \"token\"\n}"},
        {.name = "document not an object", .file = "[1, 2]", .copy = "[\n  1,\n  2\n]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing this folder under the temporary home, where write_settings's file is expected
        // to live, means a case without a file sees none left by the case before it.
        fs::remove_all(folder_ / "Library");
        if (c.file) write_settings(*c.file);
        EXPECT_EQ(settings_copy(), c.copy);
    }
}

TEST_F(FeedbackTest, ComposingFailsWithTheAddressOrBuilderText) {
    struct Case {
        std::string name;
        std::string from_email;
        std::string feedback_address;
        std::string mime;
        std::string error;
    };
    const std::string feedback(kFeedbackAddress);
    // The user address errors show it trimmed but otherwise as given. The feedback address is
    // checked even when the user gives no address, since that address then serves as the sender
    // too.
    const Case cases[] = {
        {.name = "no at sign",
         .from_email = "  ann.example.org ",
         .feedback_address = feedback,
         .mime = "",
         .error = "Invalid e-mail address: 'ann.example.org'"},
        {.name = "no domain",
         .from_email = "ann@",
         .feedback_address = feedback,
         .mime = "",
         .error = "Invalid e-mail address: 'ann@'"},
        {.name = "two at signs",
         .from_email = "ann@@example.org",
         .feedback_address = feedback,
         .mime = "",
         .error = "Invalid e-mail address: 'ann@@example.org'"},
        {.name = "space inside",
         .from_email = "ann lee@example.org",
         .feedback_address = feedback,
         .mime = "",
         .error = "Invalid e-mail address: 'ann lee@example.org'"},
        {.name = "header break inside",
         .from_email = "a@b.c\r\nBcc: x@y.z",
         .feedback_address = feedback,
         .mime = "",
         .error = "Invalid e-mail address: 'a@b.c\r\nBcc: x@y.z'"},
        {.name = "double dot",
         .from_email = "ann..lee@example.org",
         .feedback_address = feedback,
         .mime = "",
         .error = "Invalid e-mail address: 'ann..lee@example.org'"},
        {.name = "bad feedback address",
         .from_email = "ann@example.org",
         .feedback_address = "nobody",
         .mime = "",
         .error = "mail address 'nobody' has no \"@\""},
        {.name = "bad feedback address without an e-mail",
         .from_email = "",
         .feedback_address = "feedback@bad domain",
         .mime = "",
         .error = "mail address 'feedback@bad domain' has an invalid domain"},
        {.name = "attachment of a structured type",
         .from_email = "ann@example.org",
         .feedback_address = feedback,
         .mime = "multipart/mixed; boundary=x",
         .error = "attachment 'part.eml' cannot be sent as multipart/mixed; boundary=x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedbackPayload payload = page_payload();
        payload.from_email = c.from_email;
        // The structured attachment is added only for its own case, so the other cases fail on an
        // address alone.
        if (!c.mime.empty())
            payload.attachments.push_back({.name = "part.eml", .mime = c.mime, .data = "x"});
        const auto mail = compose(payload, c.feedback_address, std::time(nullptr));
        ASSERT_FALSE(mail);
        EXPECT_EQ(mail.error(), c.error);
    }
}

// These cover a one-letter domain, a plus tag, an apostrophe, a bracketed address literal and
// every special character allowed in the local part.
TEST(FeedbackAddresses, AcceptTheStandardForms) {
    for (const std::string address : {"a@b", "first.last+tag@sub.example.org", "o'brien@example.ie",
                                      "x@[192.0.2.1]", "!#$%&'*+-/=?^_`{|}~@example.org"}) {
        SCOPED_TRACE(address);
        EXPECT_TRUE(parse_address(address));
    }
}

TEST(FeedbackAddresses, TakeA64ByteLocalPartAndA255ByteDomainAndNoMore) {
    // The result is exactly size bytes long: for 255 it is 251 'd' characters followed by the 4
    // characters of ".org".
    const auto domain_of = [](std::size_t size) { return std::string(size - 4, 'd') + ".org"; };
    struct Case {
        const char* name;
        std::string address;
        std::string error;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {.name = "64-byte local part", .address = std::string(64, 'l') + "@example.org", .error = ""},
        {.name = "65-byte local part",
         .address = std::string(65, 'l') + "@example.org",
         .error = "has an invalid local part"},
        {.name = "255-byte domain", .address = "a@" + domain_of(255), .error = ""},
        {.name = "256-byte domain",
         .address = "a@" + domain_of(256),
         .error = "has an invalid domain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_address(c.address);
        if (c.error.empty()) {
            EXPECT_TRUE(parsed.has_value()) << parsed.error();
        } else {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_THAT(parsed.error(), HasSubstr(c.error));
        }
    }
}

// ---------------------------------------------------------------------------
// Submission to aiosmtpd on loopback

struct PemFiles {
    fs::path cert;
    fs::path key;
};

// Both PEM files are rewritten at fixed paths on each call, so the peer a test starts afterwards
// uses the identity just written. The key is written without encryption, so the server can load it
// with no passphrase.
PemFiles write_identity(const fs::path& folder, const tavori_testing::Identity& identity) {
    const PemFiles files{folder / "server.crt", folder / "server.key"};
    FILE* cert = std::fopen(files.cert.c_str(), "w");
    PEM_write_X509(cert, identity.cert.get());
    std::fclose(cert);
    FILE* key = std::fopen(files.key.c_str(), "w");
    PEM_write_PrivateKey(key, identity.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(key);
    return files;
}

// The SMTP server of tests/peers, listening on a free port of 127.0.0.1.
class SmtpPeer {
  public:
    // The peer is given the key pair, a mode that picks its behaviour, and the one user and
    // password it accepts.
    SmtpPeer(const PemFiles& pem, std::string_view mode)
        : child_({kPython, kPeers + "/smtp_server.py", "--cert", pem.cert.string(), "--key",
                  pem.key.string(), "--mode", std::string(mode), "--user", std::string(kUser),
                  "--password", std::string(kPassword)}) {
        // The server is expected to print "PORT n" as its first line once it is listening. Any
        // other first line leaves the port at 0, and the tests stop on their non-zero checks.
        const auto line = child_.read_line();
        if (line && line->starts_with("PORT "))
            port_ = static_cast<std::uint16_t>(std::stoi(line->substr(5)));
    }
    std::uint16_t port() const { return port_; }

    // Every event of the server's life, once it has ended.
    std::vector<Json> events() {
        std::vector<Json> events;
        // finish closes the server's input and reads to the end of its output, so this is called
        // only after the client is done. It can be called once; a second call finds nothing.
        for (const std::string& line : child_.finish())
            events.push_back(Json::parse(line, nullptr, false));
        return events;
    }

  private:
    Child child_;
    std::uint16_t port_ = 0;
};

// Lines that did not parse, or are not objects, are skipped instead of failing the lookup.
std::vector<Json> of_kind(const std::vector<Json>& events, std::string_view kind) {
    std::vector<Json> found;
    for (const Json& e : events)
        if (e.is_object() && e.value("event", "") == kind) found.push_back(e);
    return found;
}

// The host is the loopback IP, so the server's certificate must name that IP. The roots are the
// built-in ones; the test CA is trusted through SSL_CERT_FILE.
MailServer loopback(std::uint16_t port) {
    return MailServer{.host = "127.0.0.1", .port = port, .roots = compiled_roots()};
}

TEST_F(FeedbackTest, SendDeliversTheMailToTheFeedbackMailbox) {
    write_settings(kSettingsWithToken);
    const PemFiles pem = write_identity(folder_, ca_->leaf_for_ip("127.0.0.1"));
    SmtpPeer peer(pem, "plain");
    ASSERT_NE(peer.port(), 0);
    const fs::path password_file = folder_ / "mail-password";
    // The file ends with a newline, yet the server must see the password without it, so send has
    // to drop the line end when reading.
    write_file(password_file, std::string(kPassword) + "\n");
    const FeedbackService service{
        .server = loopback(peer.port()),
        .feedback_address = std::string(kFeedbackAddress),
        .credentials = {.user = std::string(kUser), .password_file = password_file},
    };

    const auto sent = send(page_payload(), service);
    ASSERT_TRUE(sent) << sent.error();

    const auto events = peer.events();
    const auto ehlo = of_kind(events, "ehlo");
    ASSERT_EQ(ehlo.size(), 1u);
    EXPECT_EQ(ehlo[0]["name"], greeting_name());
    const auto auth = of_kind(events, "auth");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0]["mechanism"], "PLAIN");
    // The credentials must match what the peer was started with: one AUTH PLAIN using the user and
    // password from the service.
    EXPECT_EQ(auth[0]["user"], kUser);
    EXPECT_EQ(auth[0]["password"], kPassword);
    const auto messages = of_kind(events, "message");
    ASSERT_EQ(messages.size(), 1u);
    // The envelope sender is the payload's trimmed address, and the only recipient is the feedback
    // mailbox.
    EXPECT_EQ(messages[0]["mail_from"], "ann.lee@example.org");
    EXPECT_EQ(messages[0]["rcpt_tos"], Json({kFeedbackAddress}));

    // The server reports the data it received as base64, so it is decoded and read back like a
    // composed message.
    const Json mail = read_back(base64_decoded(messages[0]["data"]));
    ASSERT_TRUE(mail.is_object());
    EXPECT_EQ(mail["from"], mailbox("Ann Lee, Acme GmbH", "ann.lee@example.org"));
    ASSERT_EQ(mail["parts"].size(), 2u);
    EXPECT_EQ(base64_decoded(mail["parts"][0]["data"]), page_payload().html_body);
    EXPECT_EQ(base64_decoded(mail["parts"][1]["data"]), kSettingsCopy);
}

TEST_F(FeedbackTest, SendWithoutThePasswordFileSaysSo) {
    const FeedbackService service{
        .server = loopback(1),
        .feedback_address = std::string(kFeedbackAddress),
        .credentials = {.user = std::string(kUser), .password_file = folder_ / "missing"},
    };
    // Port 1 is never contacted, because reading the password fails first. The error text ends
    // with the system's text for a missing file.
    const auto sent = send(page_payload(), service);
    ASSERT_FALSE(sent);
    // The expected text names the full path and the system error, so a user can tell which file to
    // create.
    EXPECT_EQ(sent.error(), "cannot read the mail password from " + (folder_ / "missing").string() +
                                ": No such file or directory");
}

// A message with a line that starts with a dot, which SMTP must carry escaped.
const std::string kRawMessage =
    "From: <ann@example.org>\r\nTo: <feedback@velantrix.example>\r\nSubject: raw\r\n\r\n"
    "first line\r\n.a line starting with a dot\r\n..two dots\r\n.\r\nlast line\r\n";

// In each case the server's received data must equal kRawMessage exactly, so the client must
// escape the dot lines and the server must undo the escaping. A bare "." line sent unescaped would
// end the DATA early.
TEST_F(FeedbackTest, SubmissionGivesTheServersAnswer) {
    struct Case {
        std::string name;
        std::string mode;
        bool other_host = false;              // the certificate names another host
        std::string error;                    // empty: accepted
        std::vector<std::string> mechanisms;  // the AUTH mechanisms the client used
    };
    // The expected mechanisms show that PLAIN is chosen over CRAM-MD5 and LOGIN is used when
    // nothing else is offered. A refused login is still recorded as a PLAIN attempt. A server that
    // closes early, or a certificate that fails, means no AUTH is seen at all.
    const Case cases[] = {
        {.name = "PLAIN accepted", .mode = "plain", .error = "", .mechanisms = {"PLAIN"}},
        {.name = "CRAM-MD5 and PLAIN offered",
         .mode = "cram-and-plain",
         .error = "",
         .mechanisms = {"PLAIN"}},
        {.name = "only LOGIN offered", .mode = "login-only", .error = "", .mechanisms = {"LOGIN"}},
        {.name = "535 on authentication",
         .mode = "refuse-auth",
         .error = "Login denied",
         .mechanisms = {"PLAIN"}},
        {.name = "550 on the recipient",
         .mode = "refuse-recipient",
         .error = "RCPT failed: 550",
         .mechanisms = {"PLAIN"}},
        {.name = "closed after the greeting",
         .mode = "close-after-greeting",
         .error = "response reading failed (errno: 0)",
         .mechanisms = {}},
        {.name = "certificate for another host",
         .mode = "plain",
         .other_host = true,
         .error = "SSL: no alternative certificate subject name matches target host name "
                  "'127.0.0.1'",
         .mechanisms = {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A certificate for a DNS name does not match the IP the client dials, so the TLS check
        // fails before any SMTP command.
        const PemFiles pem =
            write_identity(folder_, c.other_host ? ca_->leaf_for_dns("mail.example.org")
                                                 : ca_->leaf_for_ip("127.0.0.1"));
        SmtpPeer peer(pem, c.mode);
        ASSERT_NE(peer.port(), 0);
        auto client = transport(loopback(peer.port()));
        ASSERT_TRUE(client) << client.error();
        // Credentials are set on the transport directly here; this test does not go through send
        // and its password file.
        client->set_credentials(std::string(kUser), std::string(kPassword));

        const auto submitted =
            client->submit("ann@example.org", "feedback@velantrix.example", kRawMessage);
        // The events are read only after submit returns; reading them waits for the server to
        // exit.
        const auto events = peer.events();
        std::vector<std::string> mechanisms;
        for (const Json& auth : of_kind(events, "auth")) mechanisms.push_back(auth["mechanism"]);
        EXPECT_EQ(mechanisms, c.mechanisms);
        const auto messages = of_kind(events, "message");
        if (c.error.empty()) {
            EXPECT_TRUE(submitted) << submitted.error();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0]["mail_from"], "ann@example.org");
            EXPECT_EQ(messages[0]["rcpt_tos"], Json({"feedback@velantrix.example"}));
            EXPECT_EQ(base64_decoded(messages[0]["data"]), kRawMessage);
        } else {
            ASSERT_FALSE(submitted);
            EXPECT_EQ(submitted.error(), c.error);
            // A failed submission must leave no message with the server, including when the
            // recipient was refused after authentication.
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST_F(FeedbackTest, ASilentServerTimesOut) {
    const PemFiles pem = write_identity(folder_, ca_->leaf_for_ip("127.0.0.1"));
    SmtpPeer peer(pem, "silent");
    ASSERT_NE(peer.port(), 0);
    MailServer server = loopback(peer.port());
    // A one-second limit keeps the test short. The silent peer lets the connection open but never
    // answers, so the client's timeout must end the call.
    server.timeout = std::chrono::seconds(1);
    auto client = transport(server);
    ASSERT_TRUE(client) << client.error();
    const auto submitted =
        client->submit("ann@example.org", "feedback@velantrix.example", kRawMessage);
    ASSERT_FALSE(submitted);
    // Both of curl's clocks run out at once: the answer's and the transfer's.
    EXPECT_THAT(submitted.error(),
                AnyOf(Eq("server response timeout"), StartsWith("Operation timed out after")));
}

TEST(FeedbackTransport, AnUnreadableRootEndsWithTheTlsText) {
    // These five bytes are not a certificate, so reading them fails.
    const std::uint8_t garbage[] = {0x30, 0x03, 0x01, 0x02, 0x03};
    MailServer server{.host = "mail.velantrix.example", .roots = compiled_roots()};
    // Inserting at the second position assumes the built-in list is not empty. The error counts
    // roots from 1, so this one is reported as root 2.
    server.roots.insert(server.roots.begin() + 1, DerCertificate(garbage));
    const auto client = transport(server);
    ASSERT_FALSE(client);
    // The transport fails while it is being built, before any connection is made, and its error
    // carries OpenSSL's error text.
    EXPECT_THAT(client.error(), HasSubstr("root certificate 2 cannot be read: error:"));
}

TEST(FeedbackTransport, TheConfiguredServiceIsTheBuildsOwn) {
    const FeedbackService service = configured_service();
    // Port 465 is SMTP submission with TLS from the first byte, the mode the loopback tests use.
    EXPECT_EQ(service.server.port, 465);
    EXPECT_EQ(service.server.timeout, std::chrono::seconds(60));
    EXPECT_FALSE(service.server.roots.empty());
    EXPECT_TRUE(parse_address(service.feedback_address));
    // The password is expected in a file named mail-password, inside a folder named for the
    // application's identifier.
    EXPECT_EQ(service.credentials.password_file.filename(), "mail-password");
    EXPECT_EQ(service.credentials.password_file.parent_path().filename(),
              "com.tessaloran.velantrix-tavori");
}

}  // namespace
}  // namespace tavori_core::feedback
