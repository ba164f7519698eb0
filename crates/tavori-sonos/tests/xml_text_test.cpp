/*
 * Checks the text helpers of tavori_sonos/xml.hpp: duration parsing, percent-encoding, Unicode
 * lower-casing and containment, and text lookup in parsed XML. hms_to_ms gives 0 for any malformed
 * input or any result that would overflow. first_text gives an empty string for a document that
 * does not parse as well as for a missing element.
 */
#include <gtest/gtest.h>

#include <string>

#include "tavori_sonos/xml.hpp"

namespace tavori_sonos::xml {
namespace {

struct HmsCase {
    std::string text;
    std::int64_t expected;
};

// For example, "0:03:25" is 0 × 3600000 + 3 × 60000 + 25 × 1000 = 205000. Empty parts count as
// zero, as in "1::". Seconds above 59 are accepted. A single part, fractions, signs, spaces or
// four parts give 0.
TEST(HmsToMs, ReadsHoursMinutesSecondsAndMinutesSeconds) {
    const HmsCase cases[] = {
        {"0:03:25", 205000},
        {"3:25", 205000},
        {"1:00:00", 3600000},
        {"100:00:00", 360000000},
        {"0:00:90", 90000},
        {"1::", 3600000},
        {":5", 5000},
        {"0000000000000000000000000001:00:00", 3600000},  // digits of any length
        {"25", 0},
        {"", 0},
        {"abc", 0},
        {"0:03:25.500", 0},
        {" 0:03:25", 0},
        {"+1:00", 0},
        {"::", 0},
        {"1:2:3:4", 0},
        {"NOT_IMPLEMENTED", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(hms_to_ms(c.text), c.expected) << c.text;
}

// 2562047788015 × 3600000 = 9223372036854000000 fits in int64. Adding one hour gives
// 9223372036857600000, which exceeds 9223372036854775807 and so returns 0.
TEST(HmsToMs, GivesZeroWhereAPartOrTheProductWouldOverflow) {
    const HmsCase cases[] = {
        {"99999999999999999999:00:00", 0},                     // part beyond 64 bits
        {"9223372036854775807:0", 0},                          // minutes × 60 overflows
        {"2562047788016:0:0", 0},                              // hours × 3600 × 1000 overflows
        {"0:0:9223372036854775807", 0},                        // seconds × 1000 overflows
        {"2562047788015:0:0", 2562047788015LL * 3600 * 1000},  // the largest whole hour
    };
    for (const auto& c : cases) EXPECT_EQ(hms_to_ms(c.text), c.expected) << c.text;
}

// Only letters, digits and "-._~" pass through; every other byte, "%" included, becomes an
// uppercase %XX. So "%3a" is re-encoded to "%253a" rather than treated as already encoded.
TEST(PercentEncode, KeepsOnlyTheUnreservedSet) {
    const std::pair<std::string, std::string> cases[] = {
        {"a b/c:d~e", "a%20b%2Fc%3Ad~e"},
        {"\xC3\xA9", "%C3%A9"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"%?&=+#\n", "%25%3F%26%3D%2B%23%0A"},
        {"x-sonos-spotify:spotify%3atrack", "x-sonos-spotify%3Aspotify%253atrack"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(percent_encode(text), expected) << text;
}

struct ContainsCase {
    std::string haystack;
    std::string needle;
    bool expected;
};

// An empty needle matches any haystack, even an empty one. Both sides are lower-cased, not
// case-folded, so a two-letter "ss" never matches a single sharp s.
TEST(ContainsCi, ComparesFullUnicodeLowerCase) {
    const ContainsCase cases[] = {
        {"Radio \xC3\x89"
         "clair",
         "\xC3\xA9"
         "CLAIR",
         true},
        {"anything", "", true},
        {"", "", true},
        {"", "a", false},
        {"Jazz FM", "jazz", true},
        {"Jazz FM", "rock", false},
        {"\xC4\xB0stanbul", "i\xCC\x87stan", true},  // İ lowers to i + combining dot
        {"STRASSE",
         "stra\xC3\x9F"
         "e",
         false},                             // lower-casing is not case folding
        {"\xE1\xBA\x9E", "\xC3\x9F", true},  // ẞ lowers to ß
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contains_ci(c.haystack, c.needle), c.expected) << c.haystack << " / " << c.needle;
    }
}

TEST(ToLower, LowersAsciiAndBeyond) {
    EXPECT_EQ(to_lower("Sunday MORNING"), "sunday morning");
    EXPECT_EQ(to_lower("\xC3\x89"
                       "CLAIR \xC3\x84\xC3\x96\xC3\x9C"),
              "\xC3\xA9"
              "clair \xC3\xA4\xC3\xB6\xC3\xBC");
}

struct FirstTextCase {
    std::string xml;
    std::string name;
    std::string expected;
};

// The search runs in document order, so a nested match comes before a later sibling, and the first
// match wins even when it is empty. Names compare exactly, and references are resolved once, so
// "&amp;amp;" yields "&amp;".
TEST(FirstText, TextOfTheFirstElementOfThatNameInDocumentOrder) {
    const std::string volume =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
        "<u:GetVolumeResponse xmlns:u=\"urn:schemas-upnp-org:service:RenderingControl:1\">"
        "<CurrentVolume>25</CurrentVolume></u:GetVolumeResponse></s:Body></s:Envelope>";
    const FirstTextCase cases[] = {
        {volume, "CurrentVolume", "25"},
        {volume, "GetVolumeResponse", ""},  // holds only an element
        {volume, "Missing", ""},
        {"<a>x<b>y</b>z</a>", "a", "xz"},
        {"<a><b><n>deep</n></b><n>later</n></a>", "n", "deep"},
        {"<a><n></n><n>second</n></a>", "n", ""},
        {"<a><![CDATA[<DIDL-Lite/>]]></a>", "a", "<DIDL-Lite/>"},
        {"<a><v>&lt;x&gt;&amp;amp;</v></a>", "v", "<x>&amp;"},
        {"<a><V>upper</V></a>", "v", ""},  // names compare exactly
        {"not xml", "a", ""},
        {"<!DOCTYPE a><a>x</a>", "a", ""},
        {"<a>x</a><b/>", "a", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(first_text(c.xml, c.name), c.expected) << c.xml;
}

// Only direct children count. The nested title inside x is skipped, and the first direct title is
// empty, so the later dc:title with "x" is never reached.
TEST(ChildText, LooksOnlyAtTheFirstDirectChildOfThatName) {
    const auto doc = Document::parse(
        "<item xmlns:dc='urn:dc'><x><title>nested</title></x><title></title><dc:title>x</dc:title>"
        "<dc:creator>Miles</dc:creator></item>");
    ASSERT_TRUE(doc);
    EXPECT_EQ(child_text(doc->root(), "title"), "");
    EXPECT_EQ(child_text(doc->root(), "creator"), "Miles");
    EXPECT_EQ(child_text(doc->root(), "album"), "");
}

}  // namespace
}  // namespace tavori_sonos::xml
