#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>

#include "tavori_core/text.hpp"
#include "tavori_sonos/xml.hpp"

namespace tavori_sonos::xml {
namespace {

// ICU counts in int32: longer texts are lowered in pieces cut at code points.
constexpr std::size_t kMaxPiece = 1u << 30;

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A code point has at most three continuation bytes to step back over.
std::size_t piece_end(std::string_view text, std::size_t start) {
    std::size_t end = std::min(text.size(), start + kMaxPiece);
    for (int back = 0;
         back < 3 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
         ++back) {
        --end;
    }
    return end;
}

void append_lower(std::string_view piece, std::string& out) {
    auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(piece.data(), static_cast<std::int32_t>(piece.size())));
    unicode.toLower(icu::Locale::getRoot());
    unicode.toUTF8String(out);
}

}  // namespace

std::string to_lower(std::string_view text) {
    // The full mapping of ASCII in the root locale is plain ASCII lower-casing.
    if (is_ascii(text)) return tavori_core::text::ascii_lower(text);
    std::string out;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = piece_end(text, start);
        append_lower(text.substr(start, end - start), out);
        start = end;
    }
    return out;
}

}  // namespace tavori_sonos::xml
