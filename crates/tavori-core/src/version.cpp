/*
 * Turns a version text into one number whose order is the versions' order. The text is trimmed and
 * split at its points into at most three parts. "a.b.c" gives a·10000 + b·100 + c, and "a.MMPP"
 * needs exactly four digits after the point, read as two two-digit numbers. For example, "2.3.4"
 * gives 20304 and "2024.0105" gives 20240105. Any other shape, a part that does not parse, or a
 * 64-bit overflow gives nothing.
 */
#include "tavori_core/version.hpp"

#include <array>
#include <cstddef>

#include "tavori_core/text.hpp"

namespace tavori_core::version {
namespace {

constexpr std::size_t kMostParts = 3;

// The texts between the points, nothing when there are more than three.
struct Parts {
    std::array<std::string_view, kMostParts> text;
    std::size_t count = 0;
};

std::optional<Parts> split_at_points(std::string_view s) {
    Parts parts;
    for (;;) {
        if (parts.count == kMostParts) return std::nullopt;
        const auto point = s.find('.');
        parts.text[parts.count++] = s.substr(0, point);
        if (point == std::string_view::npos) return parts;
        s.remove_prefix(point + 1);
    }
}

std::optional<std::uint64_t> number(std::string_view s) {
    return text::parse_unsigned(s, 10);
}

// a·10000 + b·100 + c, or nothing when a step leaves 64 bits: a wrapped key
// could make an old version look newer than a new one.
std::optional<std::uint64_t> checked_key(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    std::uint64_t high = 0;
    std::uint64_t middle = 0;
    std::uint64_t key = 0;
    if (__builtin_mul_overflow(a, std::uint64_t{10000}, &high) ||
        __builtin_mul_overflow(b, std::uint64_t{100}, &middle) ||
        __builtin_add_overflow(high, middle, &key) || __builtin_add_overflow(key, c, &key))
        return std::nullopt;
    return key;
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

std::uint64_t two_digits(std::string_view s) {
    // The caller has checked that both characters are ASCII digits.
    return static_cast<std::uint64_t>((s[0] - '0') * 10 + (s[1] - '0'));
}

std::optional<std::uint64_t> key_of_three(const Parts& parts) {
    const auto a = number(parts.text[0]);
    const auto b = number(parts.text[1]);
    const auto c = number(parts.text[2]);
    if (!a || !b || !c) return std::nullopt;
    return checked_key(*a, *b, *c);
}

// "a.MMPP": exactly four digits after the point.
std::optional<std::uint64_t> key_of_two(const Parts& parts) {
    const std::string_view month_patch = parts.text[1];
    // "5.105" or "5.01a5" is refused here.
    if (month_patch.size() != 4) return std::nullopt;
    for (char c : month_patch)
        if (!is_ascii_digit(c)) return std::nullopt;
    const auto a = number(parts.text[0]);
    if (!a) return std::nullopt;
    return checked_key(*a, two_digits(month_patch.substr(0, 2)), two_digits(month_patch.substr(2)));
}

}  // namespace

std::optional<std::uint64_t> version_key(std::string_view text) {
    const auto parts = split_at_points(text::trim(text));
    if (!parts) return std::nullopt;
    switch (parts->count) {
        case 3:
            return key_of_three(*parts);
        case 2:
            return key_of_two(*parts);
        // One part, as in "7" or an empty text, gives nothing.
        default:
            return std::nullopt;
    }
}

}  // namespace tavori_core::version
