#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavori_core::http {

// Where one request goes, read from its URL.
struct Target {
    bool tls = false;
    std::string host;
    std::uint16_t port = 0;
    std::string path;
};

// Reads "http://" and "https://" URLs (case-sensitive scheme, no percent-decoding).
// Nothing for another scheme, an empty host, or a URL holding control bytes.
std::optional<Target> parse_url(std::string_view url);

}  // namespace tavori_core::http
