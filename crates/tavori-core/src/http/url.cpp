/*
 * Splits an http or https URL into what a request needs: whether TLS is used, the host, the port
 * and the path. Any URL holding a control byte is refused first. The fragment is cut off, then the
 * authority is split from the path at the first slash. The port is taken after the authority's
 * last colon, and the scheme's default port is used when there is none.
 */
#include "http/url.hpp"

#include <algorithm>

#include "tavori_core/text.hpp"

namespace tavori_core::http {
namespace {

// A CR or LF in the URL would end the request line or the Host header early.
bool has_control_byte(std::string_view url) {
    return std::ranges::any_of(url, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        // Tab and DEL count as control bytes too.
        return b < 0x20 || b == 0x7F;
    });
}

}  // namespace

std::optional<Target> parse_url(std::string_view url) {
    if (has_control_byte(url)) return std::nullopt;
    Target target;
    auto after_scheme = text::strip_prefix(url, "https://");
    target.tls = after_scheme.has_value();
    if (!after_scheme) after_scheme = text::strip_prefix(url, "http://");
    if (!after_scheme) return std::nullopt;
    const std::string_view rest = after_scheme->substr(0, after_scheme->find('#'));

    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    target.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));

    const std::uint16_t default_port = target.tls ? 443 : 80;
    // For example, "h:8080" gives host "h" and port 8080. With no colon the default port stays.
    const std::size_t colon = authority.rfind(':');
    std::string_view host = authority;
    target.port = default_port;
    if (colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        const auto port = text::parse_unsigned(authority.substr(colon + 1), 10, 65535);
        if (port) target.port = static_cast<std::uint16_t>(*port);
    }
    if (host.empty()) return std::nullopt;
    target.host = std::string(host);
    return target;
}

}  // namespace tavori_core::http
