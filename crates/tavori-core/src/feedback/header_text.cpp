// Header text that cannot break out of its header: every byte a header
// line does not carry plainly (CR, LF, other controls, non-ASCII) travels
// encoded, so the recipient reads back exactly what was given.
#include <fmt/format.h>

#include <algorithm>
#include <ranges>
#include <span>

#include "feedback/internal.hpp"
#include "tavori_core/text.hpp"

namespace tavori_core::feedback {
namespace {

// Lines are folded before this length where the pieces allow.
constexpr std::size_t kFoldAt = 78;
// Text kept as it is must leave room for the field name within the 998
// characters a line may hold.
constexpr std::size_t kMaxPlainText = 900;
// 42 bytes give 56 Base64 characters: an encoded word of 68, within its 75,
// and with the longest field name it follows ("Reply-To: ") a line of 78.
constexpr std::size_t kEncodedWordBytes = 42;
// Percent-encoded characters per file name piece: with " filename*NNN*=utf-8''"
// before it and ";" after it, a line of 78.
constexpr std::size_t kFileNamePiece = 54;

bool is_printable_ascii(std::string_view s) {
    return std::ranges::all_of(s, [](char c) { return c >= 0x20 && c <= 0x7e; });
}

bool is_utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Text a decoder takes as it is: printable ASCII of a bounded length, without
// the "=?" that opens an encoded word.
bool is_plain(std::string_view s) {
    return s.size() <= kMaxPlainText && is_printable_ascii(s) &&
           s.find("=?") == std::string_view::npos;
}

// RFC 2047 "B" words of UTF-8, each holding whole characters. Decoders drop
// the white space between adjacent words, so the text is exactly restored.
std::vector<std::string> encoded_words(std::string_view text) {
    std::vector<std::string> words;
    while (!text.empty()) {
        std::size_t n = std::min(kEncodedWordBytes, text.size());
        if (n < text.size()) {
            std::size_t start = n;
            while (start > 0 && is_utf8_continuation(text[start])) --start;
            if (start > 0) n = start;
        }
        words.push_back("=?utf-8?b?" + base64_of(text.substr(0, n)) + "?=");
        text.remove_prefix(n);
    }
    return words;
}

// Words of atext separated by single spaces need no quoting.
bool is_atom_phrase(std::string_view s) {
    if (s.empty() || s.front() == ' ' || s.back() == ' ' || s.find("  ") != std::string_view::npos)
        return false;
    return std::ranges::all_of(s, [](char c) { return c == ' ' || is_atext(c); });
}

std::vector<std::string> split_on_spaces(std::string_view s) {
    std::vector<std::string> atoms;
    for (const auto part : std::views::split(s, ' ')) atoms.emplace_back(part.begin(), part.end());
    return atoms;
}

// Line breaks have no place in a name: readers refuse a mailbox whose name
// decodes to one. Each run of CR and LF becomes one space.
std::string without_line_breaks(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\r' && name[i] != '\n') {
            out += name[i];
        } else if (i == 0 || (name[i - 1] != '\r' && name[i - 1] != '\n')) {
            out += ' ';
        }
    }
    return out;
}

// A display name as a phrase: commas, quotes and other specials are quoted,
// so the mailbox stays one mailbox.
std::vector<std::string> phrase_pieces(std::string_view given) {
    const std::string name = without_line_breaks(given);
    if (!is_plain(name)) return encoded_words(name);
    if (is_atom_phrase(name)) return split_on_spaces(name);
    return {quoted_string(name)};
}

bool is_attribute_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
}

// RFC 2231 value characters, one percent escape per other byte, cut into
// pieces that never split an escape.
std::vector<std::string> percent_encoded_pieces(std::string_view bytes) {
    std::vector<std::string> pieces(1);
    for (const char c : bytes) {
        std::string unit = is_attribute_char(c)
                               ? std::string(1, c)
                               : fmt::format("%{:02X}", static_cast<unsigned char>(c));
        if (pieces.back().size() + unit.size() > kFileNamePiece) pieces.emplace_back();
        pieces.back() += unit;
    }
    return pieces;
}

}  // namespace

std::string base64_of(std::string_view bytes) {
    return text::base64(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string quoted_string(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string header_field(std::string_view name, const std::vector<std::string>& pieces) {
    std::string field = fmt::format("{}:", name);
    std::size_t line = field.size();
    for (const std::string& piece : pieces) {
        if (line > name.size() + 1 && line + 1 + piece.size() > kFoldAt) {
            field += "\r\n";
            line = 0;
        }
        field += ' ';
        field += piece;
        line += 1 + piece.size();
    }
    return field + "\r\n";
}

std::vector<std::string> unstructured_pieces(std::string_view text) {
    if (text.empty()) return {};
    // Leading and trailing spaces would be lost to the reader's trimming.
    const bool keeps_edges = text.front() != ' ' && text.back() != ' ';
    if (keeps_edges && is_plain(text)) return {std::string(text)};
    return encoded_words(text);
}

std::vector<std::string> mailbox_pieces(const Mailbox& mailbox) {
    std::vector<std::string> pieces;
    if (mailbox.display_name) pieces = phrase_pieces(*mailbox.display_name);
    pieces.push_back("<" + mailbox.address.text + ">");
    return pieces;
}

std::vector<std::string> filename_pieces(std::string_view name) {
    if (name.size() <= kFileNamePiece && is_plain(name)) return {"filename=" + quoted_string(name)};
    const auto encoded = percent_encoded_pieces(name);
    if (encoded.size() == 1) return {"filename*=utf-8''" + encoded.front()};
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const std::string_view charset = i == 0 ? "utf-8''" : "";
        const std::string_view separator = i + 1 < encoded.size() ? ";" : "";
        pieces.push_back(fmt::format("filename*{}*={}{}{}", i, charset, encoded[i], separator));
    }
    return pieces;
}

}  // namespace tavori_core::feedback
