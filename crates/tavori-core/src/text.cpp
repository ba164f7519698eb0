/*
 * Provides UTF-8 and ASCII text helpers: validating and repairing UTF-8, Unicode-aware trimming
 * and word splitting, quoting for logs, XML escaping, ASCII case folding, bounded unsigned parsing
 * and base64. One validator, sequence_length, drives the UTF-8 work. is_utf8 rejects input at the
 * first invalid sequence, and utf8_lossy replaces each maximal invalid prefix with U+FFFD.
 * decode_at, used by trim, words and quoted, decodes an invalid prefix to U+FFFD and steps past
 * it. No function keeps state between calls.
 */
#include "tavori_core/text.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>

namespace tavori_core::text {
namespace {

// Appended wherever quoted or utf8_lossy emits U+FFFD.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `i`, or 0 with `bad` set to the length
// of its maximal invalid prefix (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    // Lead bytes C0 and C1 fall through to the rejecting branch, as do F5 to FF and bare
    // continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // Narrowing the first continuation byte rejects overlong three-byte forms after E0 and
        // surrogate code points after ED.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        // A sequence cut off by the end of input: E2 82 as the last two bytes returns 0 with bad =
        // 2, covering both.
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < lo || b > hi) {
            // bad counts the lead and the valid continuations before the offending byte, which is
            // left for the next step; E2 41 gives bad = 1, so 41 is then read as 'A'.
            bad = k;
            return 0;
        }
        // Only the first continuation byte uses the narrowed range; every later one must be 80 to
        // BF.
        lo = 0x80;
        hi = 0xBF;
    }
    return need + 1;
}

// Decodes the code point at `i` of valid UTF-8 and advances `i`.
char32_t decode_at(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t bad = 0;
    const std::size_t len = sequence_length(s, i, bad);
    if (len == 0) {
        i += bad;
        return 0xFFFD;
    }
    // The lead keeps 5, 4 or 3 payload bits by length, and each continuation adds 6: C3 A9 gives
    // (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return c;
}

// Byte length of the white-space code point ending at `end`, or 0.
std::size_t white_space_before(std::string_view s, std::size_t end) {
    // Steps back over continuation bytes to the nearest lead byte, then decodes forward; the
    // character counts only if it ends exactly at end. Looking back at most three bytes means a
    // four-byte character is never matched, which is harmless because every code point
    // is_white_space accepts encodes in three bytes or fewer.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        std::size_t start = end - len;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) continue;
        std::size_t i = start;
        char32_t c = decode_at(s, i);
        // An invalid byte decodes to U+FFFD, which is not white space, so trimming stops there.
        return (i == end && is_white_space(c)) ? len : 0;
    }
    return 0;
}

int digit_value(char c, int radix) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    // A letter at or above the radix is rejected: 'a' in radix 10 gives 10, so -1.
    return v < radix ? v : -1;
}

bool is_control(char32_t c) {
    // Covers the C0 controls, DEL and the C1 controls.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

void append_escaped(std::string& out, char32_t c) {
    switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    }
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = decode_at(text, i);
        // Escaped characters are written as escapes, and U+FFFD becomes kReplacement; every other
        // character is copied as its own original bytes.
        if (c == '"' || c == '\\' || is_control(c))
            append_escaped(out, c);
        else if (c == 0xFFFD)  // also what an invalid sequence decodes to
            out.append(kReplacement);
        else
            out.append(text.substr(start, i - start));
    }
    return out + "\"";
}

// Works byte by byte, which leaves UTF-8 intact because every escaped character is ASCII and
// multi-byte sequences use only bytes of 0x80 and above.
std::string xml_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool is_utf8(std::string_view bytes) {
    std::size_t i = 0, bad = 0;
    while (i < bytes.size()) {
        const std::size_t len = sequence_length(bytes, i, bad);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0, bad = 0;
    while (i < bytes.size()) {
        // A run of ASCII bytes is copied in one append without validation.
        std::size_t run = i;
        while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
        out.append(bytes.substr(i, run - i));
        i = run;
        if (i == bytes.size()) break;
        const std::size_t len = sequence_length(bytes, i, bad);
        if (len == 0) {
            out.append(kReplacement);
            // Skips the whole maximal invalid prefix, so E2 82 41 becomes one U+FFFD followed by
            // 'A'.
            i += bad;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    return utf8_lossy(as_chars(bytes));
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Returns a view into s; input made only of white space gives an empty view.
std::string_view trim(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t i = start;
        if (!is_white_space(decode_at(s, i))) break;
        start = i;
    }
    std::size_t end = s.size();
    while (end > start) {
        const std::size_t len = white_space_before(s, end);
        if (len == 0) break;
        end -= len;
    }
    return s.substr(start, end - start);
}

// Splits on runs of Unicode white space and never yields an empty word: " a  b " gives "a" and
// "b". The views point into s, which must outlive them.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0, word_start = std::string_view::npos;
    while (i < s.size()) {
        const std::size_t at = i;
        const bool space = is_white_space(decode_at(s, i));
        if (space && word_start != std::string_view::npos) {
            out.push_back(s.substr(word_start, at - word_start));
            word_start = std::string_view::npos;
        } else if (!space && word_start == std::string_view::npos) {
            word_start = at;
        }
    }
    if (word_start != std::string_view::npos) out.push_back(s.substr(word_start));
    return out;
}

std::optional<std::string_view> strip_prefix(std::string_view s, std::string_view prefix) {
    if (!s.starts_with(prefix)) return std::nullopt;
    // The match is exact and case-sensitive.
    return s.substr(prefix.size());
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    // Comparing sizes first avoids both copies when the lengths differ.
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// Accepts one optional leading '+', then digits of the radix only, with no sign, spaces or base
// prefix. Returns nullopt for empty input, a bad digit or a value above max.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, int radix, std::uint64_t max) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        const int d = digit_value(c, radix);
        if (d < 0) return std::nullopt;
        const auto r = static_cast<std::uint64_t>(radix);
        // Checks before multiplying whether value * r + d would exceed max. With max 255 in radix
        // 10, value 25 and d = 6 give (255 - 6) / 10 = 24 < 25, so the call returns nullopt
        // because 256 is too large.
        if (value > (max - static_cast<std::uint64_t>(d)) / r) return std::nullopt;
        value = value * r + static_cast<std::uint64_t>(d);
    }
    return value;
}

std::string base64(std::span<const std::uint8_t> bytes) {
    std::string out;
    // EVP_EncodeBlock takes an int length: encode in slices that are a multiple of 3.
    constexpr std::size_t kSlice = 3u << 20;
    // Every slice except the last is a multiple of 3, so '=' padding can appear only at the very
    // end of the joined output. Empty input returns an empty string.
    for (std::size_t at = 0; at < bytes.size(); at += kSlice) {
        const auto slice = bytes.subspan(at, std::min(kSlice, bytes.size() - at));
        const std::size_t start = out.size();
        // Reserves 4 output characters for every 3 input bytes, rounded up: 4 bytes take 8.
        out.resize(start + 4 * ((slice.size() + 2) / 3));
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start),
                                            slice.data(), static_cast<int>(slice.size()));
        out.resize(start + static_cast<std::size_t>(written));
    }
    return out;
}

}  // namespace tavori_core::text
