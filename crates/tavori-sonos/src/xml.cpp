/*
 * Text helpers for player XML: reading an element's text, a case-insensitive containment test,
 * percent-encoding, and turning "h:m:s" durations into milliseconds. first_text parses the whole
 * document on each call and walks its elements in document order. hms_to_ms splits on colons,
 * checks each part with time_part, and combines the parts through to_ms, whose arithmetic is
 * overflow-checked. Any malformed or overflowing duration reads as 0.
 */
#include "tavori_sonos/xml.hpp"

#include <array>

#include "tavori_core/text.hpp"

namespace tavori_sonos::xml {
namespace {

// These are the RFC 3986 unreserved characters, which percent_encode passes through unchanged.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// One part of an h:m:s time: digits only, empty as 0; nothing when another
// character appears or the number does not fit.
std::optional<std::int64_t> time_part(std::string_view part) {
    // An empty part counts as 0, so "1::5" reads as 1 h 0 m 5 s, which is 3605000 ms.
    if (part.empty()) return 0;
    for (const char c : part) {
        // Signs and spaces are refused here, so only plain digits reach the parser.
        if (c < '0' || c > '9') return std::nullopt;
    }
    const auto value = tavori_core::text::parse_unsigned(part, 10, INT64_MAX);
    if (!value) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

// (h × 3600 + m × 60 + s) × 1000, or nothing on overflow.
std::optional<std::int64_t> to_ms(std::int64_t h, std::int64_t m, std::int64_t s) {
    // Every multiply and add is checked. For example, "2:30:15" gives (7200 + 1800 + 15) × 1000 =
    // 9015000.
    std::int64_t hs, ms, sum, total;
    if (__builtin_mul_overflow(h, 3600, &hs) || __builtin_mul_overflow(m, 60, &ms) ||
        __builtin_add_overflow(hs, ms, &sum) || __builtin_add_overflow(sum, s, &sum) ||
        __builtin_mul_overflow(sum, 1000, &total)) {
        return std::nullopt;
    }
    return total;
}

}  // namespace

std::string child_text(const Element& element, std::string_view name) {
    const auto child = element.child(name);
    return child ? child->text() : std::string();
}

std::string first_text(std::string_view xml, std::string_view name) {
    const auto document = Document::parse(xml);
    if (!document) return {};
    for (const Element element : document->elements()) {
        // Takes the first element with that local name, in document order. An unparsable document,
        // a missing element and an empty element all give the same empty string.
        if (element.name() == name) return element.text();
    }
    return {};
}

bool contains_ci(std::string_view haystack, std::string_view needle) {
    // An empty needle matches anything, an empty haystack included.
    if (needle.empty()) return true;
    return to_lower(haystack).find(to_lower(needle)) != std::string::npos;
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            // Each byte of a multi-byte UTF-8 character is encoded on its own, so "é" (bytes C3
            // A9) becomes "%C3%A9"; a space becomes "%20".
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::int64_t hms_to_ms(std::string_view text) {
    if (text.empty()) return 0;
    std::array<std::int64_t, 3> parts{};
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const std::size_t colon = text.find(':', start);
        // This check runs before the next part is read, so a fourth part makes the whole text 0.
        if (count == parts.size()) return 0;  // more than three parts
        const auto part = time_part(text.substr(start, colon - start));
        if (!part) return 0;
        parts[count++] = *part;
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    std::optional<std::int64_t> ms;
    // Two parts are read as m:s, so "3:05" gives 185000. A single part matches neither count and
    // gives 0, so "45" reads as 0, not 45 s.
    if (count == 3) ms = to_ms(parts[0], parts[1], parts[2]);
    if (count == 2) ms = to_ms(0, parts[0], parts[1]);
    return ms.value_or(0);
}

}  // namespace tavori_sonos::xml
