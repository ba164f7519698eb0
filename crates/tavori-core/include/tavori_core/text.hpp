#pragma once
// Small text helpers shared by the modules: UTF-8 checking and lossy decoding,
// quoting for diagnostics, XML escaping, Unicode white-space trimming, prefix
// stripping, ASCII case, and strict number reading.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavori_core {

using Bytes = std::vector<std::uint8_t>;

namespace text {

// True when the bytes are well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// Decodes UTF-8, replacing each maximal invalid subsequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

// Outside text as one diagnostic shows it: in double quotes, with quotes,
// backslashes and control characters (C0, DEL, C1) escaped, so it can never
// break or forge a log line. Invalid UTF-8 is shown as U+FFFD.
std::string quoted(std::string_view text);

// Replaces & < > " ' by their entities; everything else passes unchanged.
std::string xml_escaped(std::string_view text);

// True for the code points with the Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without leading and trailing Unicode white space.
std::string_view trim(std::string_view s);

// The white-space separated words of a text (Unicode White_Space).
std::vector<std::string_view> words(std::string_view s);

// What follows `prefix` in `s`; nothing when `s` does not start with it.
std::optional<std::string_view> strip_prefix(std::string_view s, std::string_view prefix);

std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

// Reads an unsigned number in the given radix (10 or 16): one optional leading
// "+", then at least one digit, nothing else; nothing when it does not fit `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, int radix,
                                            std::uint64_t max = UINT64_MAX);

// Standard Base64 (with "+" and "/", "=" padding), no line breaks.
std::string base64(std::span<const std::uint8_t> bytes);

inline std::string_view as_chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace text
}  // namespace tavori_core
