/*
 * Recognizes fader paths under kFaderPrefix. fader_node accepts a node path, with trailing slashes
 * trimmed, and gives the canonical text of its number. parse_fader_path splits a key path into
 * number and key without trimming. Both read their digits through read_fader_number.
 */
#include "ws_api/fader_path.hpp"

#include <limits>

#include "tavori_core/text.hpp"

namespace tavori_core::ws_api {

std::optional<std::uint32_t> read_fader_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint32_t>(c - '0');
        // The check comes before the multiply so the result cannot wrap. With value 429496729,
        // digit 6 fails because (4294967295 - 6) / 10 is 429496728, while digit 5 passes.
        if (value > (std::numeric_limits<std::uint32_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string_view trim_trailing_slashes(std::string_view path) {
    while (path.ends_with('/')) path.remove_suffix(1);
    return path;
}

std::optional<std::string> fader_node(std::string_view path) {
    path = trim_trailing_slashes(path);
    const auto number = text::strip_prefix(path, kFaderPrefix);
    // A "/" that is still left after trimming means a key path such as ".../3/on", not a node.
    if (!number || number->find('/') != std::string_view::npos) return std::nullopt;
    const auto fader = read_fader_number(*number);
    if (!fader) return std::nullopt;
    return std::to_string(*fader);
}

std::optional<FaderKeyPath> parse_fader_path(std::string_view path) {
    const auto rest = text::strip_prefix(path, kFaderPrefix);
    if (!rest) return std::nullopt;
    const auto slash = rest->find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto fader = read_fader_number(rest->substr(0, slash));
    if (!fader) return std::nullopt;
    return FaderKeyPath{.fader = *fader, .key = rest->substr(slash + 1)};
}

}  // namespace tavori_core::ws_api
