/*
 * Checks that parse_url splits http and https URLs into a TLS flag, host, port and path, and
 * refuses everything else. A port that does not read as a number from 0 to 65535 falls back to the
 * scheme's default, and the port is taken after the last colon, so "a:1:2" gives host "a:1". The
 * host is kept exactly as written, user part and brackets included. A fragment is dropped even
 * when it comes before any path, and the path is not percent-decoded.
 */
#include <gtest/gtest.h>

#include "http/url.hpp"

namespace tavori_core::http {
namespace {

struct UrlCase {
    std::string_view url;
    bool tls;
    std::string_view host;
    std::uint16_t port;
    std::string_view path;
};

TEST(ParseUrl, ReadsSchemeHostPortAndPath) {
    const UrlCase cases[] = {
        {"http://192.168.1.20:1400/xml/device_description.xml", false, "192.168.1.20", 1400,
         "/xml/device_description.xml"},
        {"http://host", false, "host", 80, "/"},
        {"http://host#top/x", false, "host", 80, "/"},
        {"https://host/a?b=c#frag", true, "host", 443, "/a?b=c"},
        {"http://host:abc/x", false, "host", 80, "/x"},
        {"http://host:/x", false, "host", 80, "/x"},
        {"http://host:+8080/", false, "host", 8080, "/"},
        {"http://host:-1/", false, "host", 80, "/"},
        {"https://host:70000/", true, "host", 443, "/"},
        {"http://user@host:81/p", false, "user@host", 81, "/p"},
        {"http://[::1]:8080/", false, "[::1]", 8080, "/"},
        {"http://a:1:2/", false, "a:1", 2, "/"},
        {"http://host/a b/%41", false, "host", 80, "/a b/%41"},
    };
    for (const auto& c : cases) {
        const auto target = parse_url(c.url);
        ASSERT_TRUE(target) << c.url;
        EXPECT_EQ(target->tls, c.tls) << c.url;
        EXPECT_EQ(target->host, c.host) << c.url;
        EXPECT_EQ(target->port, c.port) << c.url;
        EXPECT_EQ(target->path, c.path) << c.url;
    }
}

// Only lower-case schemes are accepted, the host must not be empty, and any control byte refuses
// the URL, tab and DEL included; the last entry is given length 14 so its NUL byte and the x after
// it stay in the view.
TEST(ParseUrl, RefusesOtherSchemesEmptyHostsAndControlBytes) {
    const std::string_view refused[] = {
        "HTTP://player/",
        "Http://player/",
        "ftp://host/",
        "host/x",
        "http://:1400/x",
        "http://",
        "https:///x",
        "http://#x",
        "http://host/a\r\nX-Injected: 1",
        "http://host\n/",
        "http://host/\x7f",
        "http://host/a\tb",
        std::string_view("http://host/\0x", 14),
    };
    for (auto url : refused) EXPECT_FALSE(parse_url(url)) << url;
}

}  // namespace
}  // namespace tavori_core::http
