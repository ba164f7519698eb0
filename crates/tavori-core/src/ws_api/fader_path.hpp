#pragma once
// The fader address space of the control API: "/audio/mixers/0/faders", one
// node per card under its number, and the keys of each node.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavori_core::ws_api {

inline constexpr std::string_view kFadersPath = "/audio/mixers/0/faders";
inline constexpr std::string_view kFaderPrefix = "/audio/mixers/0/faders/";

// A fader key path: its number and the key after it (a view into the path).
struct FaderKeyPath {
    std::uint32_t fader = 0;
    std::string_view key;
};

// Decimal digits, optionally after one "+", leading zeros allowed, at most
// 4294967295; anything else ("-", "", "+", other characters) is no number.
std::optional<std::uint32_t> read_fader_number(std::string_view text);

// The path without any trailing "/".
std::string_view trim_trailing_slashes(std::string_view path);

// The canonical decimal text of the fader number when the path, trailing "/"
// removed, names one fader node ("03" and "+3" give "3").
std::optional<std::string> fader_node(std::string_view path);

// The fader number and key of "/audio/mixers/0/faders/<n>/<key>", nothing
// trimmed; the key may be empty and may hold further "/".
std::optional<FaderKeyPath> parse_fader_path(std::string_view path);

}  // namespace tavori_core::ws_api
