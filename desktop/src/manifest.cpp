#include "velantrix_tavori_lib/manifest.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "tavori_core/text.hpp"
#include "tavori_core/try.hpp"
#include "window_icon.hpp"

namespace velantrix_tavori_lib::manifest {

using tavori_core::with_context;

namespace {

// These are ASCII-only tests, unaffected by locale; the identifier, host, scheme and version rules
// below are all defined on ASCII.
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_alnum(char c) {
    return is_ascii_digit(c) || is_ascii_alpha(c);
}
bool is_identifier_char(char c) {
    return is_ascii_alnum(c) || c == '-';
}
// False on an empty view, so an empty version number or port is rejected instead of passing an
// all_of check that holds for any empty range.
bool all_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, is_ascii_digit);
}

// Empty pieces are kept: "a.b." gives {"a", "b", ""} and "" gives {""}. The last piece runs to the
// end because end is npos. The callers reject these empty pieces.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = s.find(sep, start);
        parts.push_back(s.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// One of MAJOR, MINOR, PATCH: digits without a leading zero, within 64 bits.
std::expected<std::uint64_t, std::string> version_number(std::string_view s) {
    if (!all_digits(s)) return std::unexpected("expected MAJOR.MINOR.PATCH");
    // "0" is allowed, but "01" is not; a value beyond 64 bits fails in parse_unsigned below.
    if (s.size() > 1 && s.front() == '0') return std::unexpected("leading zero in a number");
    const auto n = tavori_core::text::parse_unsigned(s, 10);
    if (!n) return std::unexpected("number too large");
    return *n;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric pre-release ones carry no leading zero.
std::expected<void, std::string> check_identifiers(std::string_view s, bool numeric_rule) {
    // Build metadata passes numeric_rule false, so "001" is accepted there but refused in a
    // pre-release.
    for (const auto part : split(s, '.')) {
        if (part.empty()) return std::unexpected("empty identifier");
        if (!std::ranges::all_of(part, is_identifier_char))
            return std::unexpected("invalid character");
        if (numeric_rule && all_digits(part) && part.size() > 1 && part.front() == '0')
            return std::unexpected("leading zero in a number");
    }
    return {};
}

std::expected<SemVer, std::string> parse_semver_parts(std::string_view text) {
    SemVer v;
    // The build part is cut at the first '+' before the pre-release is looked for. In
    // "1.2.3-rc.1+build-7" the dash inside "build-7" is therefore gone before '-' is searched for,
    // leaving pre_release "rc.1".
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build = text.substr(plus + 1);
        TRY(check_identifiers(v.build, false));
        text = text.substr(0, plus);
    }
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre_release = text.substr(dash + 1);
        TRY(check_identifiers(v.pre_release, true));
        text = text.substr(0, dash);
    }
    const auto numbers = split(text, '.');
    if (numbers.size() != 3) return std::unexpected("expected MAJOR.MINOR.PATCH");
    // The pointer table lets one loop fill major, minor and patch in turn; TRY returns the error
    // of the first number that fails.
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3; ++i) *fields[i] = TRY(version_number(numbers[i]));
    return v;
}

std::expected<void, std::string> check_host(std::string_view host) {
    if (host.empty()) return std::unexpected("empty host");
    // A bracketed host such as "[::1]" is checked only for hex digits, colons and dots; "[]" fails
    // the size test.
    if (host.front() == '[') {
        const bool ipv6 =
            host.size() > 2 && host.back() == ']' &&
            std::ranges::all_of(host.substr(1, host.size() - 2), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
            });
        if (!ipv6) return std::unexpected("invalid host");
        return {};
    }
    const auto host_char = [](char c) { return is_ascii_alnum(c) || c == '-' || c == '.'; };
    if (!std::ranges::all_of(host, host_char)) return std::unexpected("invalid host");
    return {};
}

std::expected<void, std::string> check_port(std::string_view port) {
    // The digit test comes first, so a sign or a space never reaches the parser; "70000" fails the
    // 65535 limit.
    const auto n =
        all_digits(port) ? tavori_core::text::parse_unsigned(port, 10, 65535) : std::nullopt;
    if (!n) return std::unexpected("invalid port");
    return {};
}

std::expected<void, std::string> check_address_parts(std::string_view address) {
    // Spaces, control characters and non-ASCII bytes are refused anywhere in the address.
    const auto visible = [](char c) { return c > ' ' && c < 0x7F; };
    if (!std::ranges::all_of(address, visible)) return std::unexpected("invalid character");
    // The scheme must start with a letter, followed by letters, digits, '+', '-' or '.'; an
    // address without "://" is refused.
    const auto sep = address.find("://");
    const auto scheme = address.substr(0, sep);
    if (sep == std::string_view::npos || scheme.empty() || !is_ascii_alpha(scheme.front()) ||
        !std::ranges::all_of(
            scheme, [](char c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.'; }))
        return std::unexpected("no scheme");
    auto authority = address.substr(sep + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    auto host = authority;
    // A colon counts as a port separator only when no ']' follows it. "[::1]:8080" splits into
    // host "[::1]" and port 8080, while "[::1]" stays whole.
    if (const auto colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        TRY(check_port(authority.substr(colon + 1)));
        host = authority.substr(0, colon);
    }
    return check_host(host);
}

std::expected<void, std::string> check_page_parts(std::string_view path) {
    // A single leading slash is dropped, so "/index.html" and "index.html" check alike; "//a"
    // still leaves an empty segment.
    if (path.starts_with('/')) path.remove_prefix(1);
    const auto path_char = [](char c) {
        return c > ' ' && c < 0x7F && c != '?' && c != '#' && c != '\\' && c != ':';
    };
    if (!std::ranges::all_of(path, path_char)) return std::unexpected("invalid character");
    // Empty, "." and ".." segments fail, which rules out "a//b", "../x", a trailing slash and an
    // empty path.
    for (const auto segment : split(path, '/'))
        if (segment.empty() || segment == "." || segment == "..")
            return std::unexpected("invalid segment");
    return {};
}

}  // namespace

// These are the compiled-in values that build validates. The minimum size equals the initial size,
// so the window can grow but never shrink below 1280x800.
Source builtin_source() {
    return Source{
        .product_name = "Velantrix Tavori",
        .package_name = "velantrix-tavori",
        .package_version = "35.9.24",
        .authors = "Tessaloran",
        .description =
            "Velantrix Tavori \xE2\x80\x94 control up to 99 Sonos zones from one desktop surface",
        .identifier = "com.tessaloran.velantrix-tavori",
        .version_text = "35.0924",
        .dev_url = "http://localhost:5173",
        .window =
            WindowConfig{
                .label = "main",
                .page = "index.html",
                .title = "Tavori",
                .width = 1280,
                .height = 800,
                .min_width = 1280,
                .min_height = 800,
                .visible = false,
                .resizable = true,
                .decorated = true,
                .fullscreen = false,
                .maximized = false,
            },
    };
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
    // The input is prefixed, e.g. "invalid version `1.2`: expected MAJOR.MINOR.PATCH"; build adds
    // its own "package version: " in front.
    return with_context(parse_semver_parts(text), fmt::format("invalid version `{}`: ", text));
}

std::expected<void, std::string> check_address(std::string_view address) {
    return with_context(check_address_parts(address),
                        fmt::format("invalid address `{}`: ", address));
}

std::expected<void, std::string> check_page_path(std::string_view path) {
    return with_context(check_page_parts(path), fmt::format("invalid page path `{}`: ", path));
}

std::expected<AppContext, std::string> build(const Source& source) {
    // The three checks run in order, and the first failing one is returned with its context.
    SemVer version = TRY(with_context(parse_semver(source.package_version), "package version: "));
    TRY(with_context(check_address(source.dev_url), "development server: "));
    TRY(with_context(check_page_path(source.window.page),
                     fmt::format("window {}: ", source.window.label)));
    return AppContext{
        .package =
            PackageInfo{
                .product_name = std::string(source.product_name),
                .package_name = std::string(source.package_name),
                .version = std::move(version),
                .authors = std::string(source.authors),
                .description = std::string(source.description),
            },
        .version_text = std::string(source.version_text),
        .identifier = std::string(source.identifier),
        .windows = {source.window},
        .default_window_icon = compiled_window_icon(),
        .dev_url = std::string(source.dev_url),
        .assets = assets::table(),
    };
}

}  // namespace velantrix_tavori_lib::manifest
