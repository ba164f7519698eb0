#pragma once
// Version texts and the numbers that order them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavori_core::version {

// The version of this program, as the update check compares it and the page shows it.
inline constexpr std::string_view kAppVersion = "35.0924";

// A number that orders versions (larger is newer) for "a.b.c" (a·10000 + b·100 + c)
// or "a.MMPP" (four digits after the point); each number an optional "+" and ASCII
// digits, white space around the whole text ignored. Nothing for any other text,
// and nothing when the key does not fit 64 bits.
std::optional<std::uint64_t> version_key(std::string_view text);

}  // namespace tavori_core::version
