// The settings document on disk: where it lives, how it reads, how saves
// merge and replace it, and what the file looks like afterwards. Every test
// runs with HOME pointing at a fresh temporary folder.
#include "tavori_core/config.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "tavori_testing/log_capture.hpp"
#include "tavori_testing/temp_home.hpp"

namespace tavori_core::config {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The fixed relative path config_dir puts below HOME.
const std::string kTail = "Library/Application Support/Tessaloran/Velantrix/Tavori";
const std::string kBom = "\xEF\xBB\xBF";

// Binary mode returns the file's exact bytes, so byte-order marks and line ends can be compared as
// stored.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the bytes are on disk
// before the next line.
void write(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Keeps only the permission bits, so a file's type does not enter comparisons such as 0600u.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

class Config : public ::testing::Test {
  protected:
    // Every path the tests build rests on the fixture's home folder.
    void SetUp() override { ASSERT_FALSE(home_.empty()); }

    fs::path folder() const { return home_ / kTail; }
    fs::path file() const { return folder() / "settings.json"; }
    // The name save writes to before renaming: the settings name with the process id and ".tmp"
    // appended, in the same folder.
    fs::path temporary() const {
        return folder() / ("settings.json." + std::to_string(::getpid()) + ".tmp");
    }

    // Puts these bytes in the settings file, creating its folder.
    void store(std::string_view bytes) const {
        fs::create_directories(folder());
        write(file(), bytes);
    }

    // Removing everything below Library, whether folder or plain file, lets each case start from
    // nothing; a missing Library is not an error.
    void clear() const {
        std::error_code ignored;
        fs::remove_all(home_ / "Library", ignored);
    }

    // Declared before home_, which is initialised from it: members are initialised in declaration
    // order.
    tavori_testing::TempHome temp_home_{"config_test"};
    const fs::path home_ = temp_home_.path();
};

TEST_F(Config, FolderIsTheFixedPathBelowHome) {
    // A trailing slash on HOME adds no second slash; the last two cases fall back to /tmp.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"/home/ann", "/home/ann/" + kTail},
        {"/home/ann/", "/home/ann/" + kTail},
        {"", kTail},  // used as set: relative to the working folder
        {std::nullopt, "/tmp/" + kTail},
        {"/home/\xFF", "/tmp/" + kTail},
    };
    for (const auto& [home, expected] : cases) {
        if (home)
            ::setenv("HOME", home->c_str(), 1);
        else
            ::unsetenv("HOME");
        EXPECT_EQ(config_dir().string(), expected) << home.value_or("(unset)");
    }
    ::setenv("HOME", home_.c_str(), 1);
    EXPECT_EQ(config_dir(), folder());
    // config_dir only computes the path; it creates no folder.
    EXPECT_FALSE(fs::exists(home_ / "Library"));
}

// Neither a missing file nor a missing folder is an error.
TEST_F(Config, MissingFileLoadsAsAnEmptyObject) {
    EXPECT_EQ(load(), json::object());
    fs::create_directories(folder());
    EXPECT_EQ(load(), json::object());
}

// Any JSON value loads, not only an object; several leading marks and surrounding white space are
// skipped.
TEST_F(Config, LoadsAnyValueAfterByteOrderMarksAndWhiteSpace) {
    const std::pair<std::string, json> cases[] = {
        {kBom + kBom + R"({"mode": "dark"})", {{"mode", "dark"}}},
        {kBom + " \n[1, 2]\t\r\n", json::array({1, 2})},
        {R"("text")", "text"},
        {"5", 5},
        {"null", nullptr},
    };
    for (const auto& [content, expected] : cases) {
        store(content);
        EXPECT_EQ(load(), expected) << content;
    }
}

// Failures to read give "read", the settings path and the system's text.
TEST_F(Config, UnreadableFilesGiveTheReadText) {
    store("{\"name\": \"caf\xE9\"}");
    EXPECT_EQ(load().error(), "read " + file().string() + ": stream did not contain valid UTF-8");

    clear();
    fs::create_directories(file());
    EXPECT_EQ(load().error(), "read " + file().string() + ": Is a directory");

    clear();
    // A plain file named Library makes a parent of the settings path not a folder.
    write(home_ / "Library", "");
    EXPECT_EQ(load().error(), "read " + file().string() + ": Not a directory");
}

// Parse failures give the path, "not valid JSON" and the parser's own description.
TEST_F(Config, TextThatIsNotOneJsonValueGivesThePathAndTheReaderText) {
    const std::pair<std::string, std::string> cases[] = {
        {"",
         "parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
         "input; expected '[', '{', or a literal"},
        {kBom + kBom + " \n",
         "parse error at line 2, column 1: syntax error while parsing value - unexpected end of "
         "input; expected '[', '{', or a literal"},
        {"1 2",
         "parse error at line 1, column 3: syntax error while parsing value - unexpected number "
         "literal; expected end of input"},
        // The position counts the byte-order mark: it points into the file.
        {kBom + R"({"a": 1,})",
         "parse error at line 1, column 12: syntax error while parsing object key - unexpected "
         "'}'; expected string literal"},
        // Only leading marks are skipped; the quoted bytes stay valid UTF-8.
        {"{}" + kBom,
         "parse error at line 1, column 3: syntax error while parsing value - invalid literal; "
         "last read: '{}\xEF\xBF\xBD'; expected end of input"},
        // A number too large for a double is refused like any other unreadable text.
        {R"({"volume": 1e400})", "number overflow parsing '1e400'"},
    };
    for (const auto& [content, description] : cases) {
        store(content);
        EXPECT_EQ(load().error(), file().string() + ": not valid JSON: " + description) << content;
    }
}

// The 128th level still loads; one more is refused.
TEST_F(Config, NestingIsLimitedTo128Levels) {
    store(std::string(128, '[') + std::string(128, ']'));
    EXPECT_TRUE(load());
    store(std::string(129, '[') + std::string(129, ']'));
    EXPECT_EQ(load().error(), file().string() + ": not valid JSON: nested deeper than 128 levels");
}

// A section that reads only as a whole number.
struct Sample {
    int value = -1;
    bool operator==(const Sample&) const = default;
};

// Only whole numbers read, so the string "5" in the cases below does not.
std::expected<Sample, std::string> read_sample(const json& value) {
    if (!value.is_number_integer()) return std::unexpected("not a number");
    return Sample{.value = value.get<int>()};
}

// load_section gives the default for no file, a non-object document, a missing section or one that
// does not read; only a document that fails to load is an error, with load's text.
TEST_F(Config, ASectionIsTakenWholeOrAsTheDefault) {
    const struct {
        std::string_view name;
        std::optional<std::string> content;  // nothing: no file
        int value;
    } cases[] = {
        {.name = "no file", .content = std::nullopt, .value = -1},
        {.name = "a document that is no object", .content = "[5]", .value = -1},
        {.name = "no such section", .content = R"({"other": 5})", .value = -1},
        {.name = "a section that does not read", .content = R"({"sample": "5"})", .value = -1},
        {.name = "a section that reads", .content = R"({"other": "x", "sample": 5})", .value = 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        if (c.content) store(*c.content);
        EXPECT_EQ(load_section("sample", read_sample), Sample{.value = c.value});
    }
    store("{oops");
    const auto loaded = load();
    const auto section = load_section("sample", read_sample);
    ASSERT_FALSE(loaded);
    ASSERT_FALSE(section);
    EXPECT_EQ(section.error(), loaded.error());
}

// The first save creates every folder with mode 0700 and the file with 0600, writes keys sorted
// with two-space indent and no final newline, logs the path, and leaves no temporary file beside
// it.
TEST_F(Config, FirstSaveCreatesAPrivateFolderAndFileAndSaysSo) {
    tavori_testing::LogCapture log;
    ASSERT_TRUE(save({{"udp", {{"port", 9257}, {"enabled", true}}}}));

    EXPECT_EQ(read(file()), "{\n  \"udp\": {\n    \"enabled\": true,\n    \"port\": 9257\n  }\n}");
    EXPECT_EQ(mode_of(home_ / "Library"), 0700u);
    EXPECT_EQ(mode_of(folder()), 0700u);
    EXPECT_EQ(mode_of(file()), 0600u);
    EXPECT_TRUE(log.has(spdlog::level::info, "tavori_core::config",
                        "settings saved to " + file().string()));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

// When both the stored document and the patch are objects, each top-level member of the patch
// replaces the stored one whole: {"port": 9000, "enabled": true} under wsApi becomes just {"port":
// 9300}. Any other pairing replaces the document.
TEST_F(Config, SaveReplacesTopLevelMembersOrTheWholeDocument) {
    struct Case {
        std::string_view name;
        std::optional<std::string> stored;
        json patch;
        json expected;
    };
    const Case cases[] = {
        {"a section is replaced whole",
         R"({"a": 1, "wsApi": {"port": 9000, "enabled": true}})",
         {{"wsApi", {{"port", 9300}}}},
         {{"a", 1}, {"wsApi", {{"port", 9300}}}}},
        {"a new section joins the others",
         R"({"udp": {"port": 9257}})",
         {{"wsApi", {{"port", 9258}}}},
         {{"udp", {{"port", 9257}}}, {"wsApi", {{"port", 9258}}}}},
        {"an empty patch keeps everything",
         R"({"b": [1, {}], "a": "x"})",
         json::object(),
         {{"a", "x"}, {"b", {1, json::object()}}}},
        {"an object patch over a stored array", "[1, 2]", {{"theme", "blue"}}, {{"theme", "blue"}}},
        {"an array patch", R"({"theme": "blue"})", json::array(), json::array()},
        {"a number patch", R"({"theme": "blue"})", 5, 5},
        {"a null patch", R"({"theme": "blue"})", nullptr, nullptr},
        {"an array patch without a file", std::nullopt, json::array({1}), json::array({1})},
    };
    for (const auto& c : cases) {
        clear();
        if (c.stored) store(*c.stored);
        ASSERT_TRUE(save(c.patch)) << c.name;
        EXPECT_EQ(load(), c.expected) << c.name;
        // The file holds exactly the pretty form of the merged document.
        EXPECT_EQ(read(file()), pretty(c.expected)) << c.name;
    }
}

// Even an empty patch rewrites the file, dropping the marks and sorting the keys.
TEST_F(Config, RewriteDropsByteOrderMarksAndSortsKeys) {
    store(kBom + kBom + R"({"players": [], "mode": "dark"})");
    ASSERT_TRUE(save(json::object()));
    EXPECT_EQ(read(file()), "{\n  \"mode\": \"dark\",\n  \"players\": []\n}");
}

TEST_F(Config, WrittenFormIsPinned) {
    const json document = json::parse(R"({
        "wsApi": {"port": 9258, "enabled": false}, "mode": "dark", "z": {}, "list": [],
        "numbers": [1, -2, 0.1, -2.5, true, null, {"b": 1, "a": [[]]}],
        "text": "line\nnext \"q\" back\\slash\t\b\f\r\u0001\u001f\u007f é €",
        "é": 1, "Z": 2})");
    ASSERT_TRUE(save(document));
    EXPECT_EQ(read(file()), R"({
  "Z": 2,
  "list": [],
  "mode": "dark",
  "numbers": [
    1,
    -2,
    0.1,
    -2.5,
    true,
    null,
    {
      "a": [
        []
      ],
      "b": 1
    }
  ],
  "text": "line\nnext \"q\" back\\slash\t\b\f\r\u0001\u001f)"
                            "\x7f"
                            R"( é €",
  "wsApi": {
    "enabled": false,
    "port": 9258
  },
  "z": {},
  "é": 1
})");
}

// A byte that is not valid UTF-8 in the patch does not fail the save; the replacement character's
// bytes take its place.
TEST_F(Config, InvalidUtf8InAPatchIsWrittenAsReplacementCharacters) {
    ASSERT_TRUE(save({{"name", "caf\xE9"}}));
    EXPECT_EQ(read(file()), "{\n  \"name\": \"caf\xEF\xBF\xBD\"\n}");
}

// A stored file that fails to load blocks every save with load's error text; saving twice checks
// that a failed save leaves nothing behind that changes the next one.
TEST_F(Config, AFileThatDoesNotLoadBlocksEverySaveAndStaysAsItIs) {
    const std::string contents[] = {"", kBom + "  \n", R"({"udp": )", "{\"a\": \"\xFF\"}"};
    for (const auto& content : contents) {
        store(content);
        const std::string reason = load().error();
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto saved = save({{"udp", {{"port", 9257}}}});
            ASSERT_FALSE(saved) << content;
            EXPECT_EQ(saved.error(), reason);
        }
        EXPECT_EQ(read(file()), content);
        EXPECT_FALSE(fs::exists(temporary()));
    }
}

// Each failure names its step, create, read or write, with the path that step used.
TEST_F(Config, SaveFailuresNameTheirStepAndLeaveTheFileAlone) {
    struct Case {
        std::string_view name;
        std::function<void()> arrange;
        std::function<std::string()> expected;
    };
    const Case cases[] = {
        {"a file where a parent folder belongs", [&] { write(home_ / "Library", ""); },
         [&] { return "create " + folder().string() + ": Not a directory"; }},
        {"a file where the folder belongs",
         [&] {
             fs::create_directories(folder().parent_path());
             write(folder(), "");
         },
         [&] { return "create " + folder().string() + ": File exists"; }},
        {"a folder where the settings file belongs", [&] { fs::create_directories(file()); },
         [&] { return "read " + file().string() + ": Is a directory"; }},
        {"a folder where the temporary file belongs",
         [&] {
             store(R"({"a": 1})");
             fs::create_directories(temporary() / "inside");
         },
         [&] { return "write " + temporary().string() + ": Is a directory"; }},
    };
    for (const auto& c : cases) {
        clear();
        c.arrange();
        // Only the case that stores {"a": 1} has a file to check afterwards.
        const bool had_file = fs::is_regular_file(file());
        const auto saved = save({{"b", 2}});
        ASSERT_FALSE(saved) << c.name;
        EXPECT_EQ(saved.error(), c.expected()) << c.name;
        if (had_file) {
            EXPECT_EQ(read(file()), R"({"a": 1})") << c.name;
        }
    }
}

// A full disk, as a file size limit: the write stops part way with EFBIG
// (SIGXFSZ ignored, so the process lives on).
TEST_F(Config, AFailedWriteNamesTheTemporaryFileAndRemovesIt) {
    // The merged document is far larger than the 8-byte limit set below, so the write stops part
    // way.
    store(R"({"a": 1})");
    rlimit saved_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    // Without ignoring SIGXFSZ, going over the limit would kill the test process.
    const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_limit;
    small.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and handler are restored before any assertion, since a failing ASSERT returns
    // early and would leave the small limit in force for later tests.
    const auto saved = save({{"b", std::string(64, 'b')}});
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    std::signal(SIGXFSZ, saved_handler);

    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "write " + temporary().string() + ": File too large");
    EXPECT_EQ(read(file()), R"({"a": 1})");
    // symlink_status makes a dangling link at the temporary name count as left over too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary())));
}

TEST_F(Config, LeftoversAtTheTemporaryNameAreReplacedNeverWrittenThrough) {
    const fs::path victim = home_ / "victim";
    const fs::path absent = home_ / "absent";
    // A plain file, a link to an existing file, a dangling link and a link to a folder: save must
    // replace each one, never follow it.
    const std::function<void()> leftovers[] = {
        [&] { write(temporary(), std::string(4096, 'x')); },
        [&] {
            write(victim, "keep");
            fs::create_symlink(victim, temporary());
        },
        [&] { fs::create_symlink(absent, temporary()); },
        [&] { fs::create_directory_symlink(home_, temporary()); },
    };
    for (const auto& plant : leftovers) {
        clear();
        store("{}");
        plant();
        ASSERT_TRUE(save({{"a", 1}}));
        EXPECT_EQ(read(file()), "{\n  \"a\": 1\n}");
        EXPECT_FALSE(fs::is_symlink(file()));
        EXPECT_EQ(mode_of(file()), 0600u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary())));
    }
    // The link's target keeps its bytes, and the dangling link's target was never created.
    EXPECT_EQ(read(victim), "keep");
    EXPECT_FALSE(fs::exists(absent));
}

TEST_F(Config, AFailedRenameNamesTheSettingsFileAndLeavesTheTemporaryFile) {
    // unshare and mount below need root; the test is skipped rather than failed without it.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "cannot make a private mount namespace";
    // Making every mount private keeps the bind mount below from reaching the system's own
    // namespace.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    store(R"({"a": 1})");
    // A mount point reads like any file but cannot be renamed over.
    ASSERT_EQ(::mount(file().c_str(), file().c_str(), nullptr, MS_BIND, nullptr), 0);
    // The rename over the bind-mounted file fails with EBUSY.
    const auto saved = save({{"b", 2}});
    ::umount2(file().c_str(), MNT_DETACH);

    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "rename to " + file().string() + ": Device or resource busy");
    EXPECT_EQ(read(file()), R"({"a": 1})");
    // The temporary file stays, holding the merged document that could not be renamed into place.
    EXPECT_EQ(read(temporary()), "{\n  \"a\": 1,\n  \"b\": 2\n}");
}

}  // namespace
}  // namespace tavori_core::config
