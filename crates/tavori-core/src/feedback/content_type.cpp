// Content types of the standard syntax: type "/" subtype, then parameters
// "; attribute=value" whose value is a token or a quoted string.
#include <algorithm>
#include <optional>
#include <string_view>

#include "feedback/internal.hpp"

namespace tavori_core::feedback {
namespace {

// Longer texts are not taken as a content type.
constexpr std::size_t kMaxContentType = 900;
// A header line holds at most 998 octets; the type and each parameter go on
// a line of their own when folded, after "Content-Type: " at worst.
constexpr std::size_t kMaxLine = 998;
// The lead is counted into each piece's length: a piece of 985 characters plus these 14 makes 999,
// one over kMaxLine, so the whole content type is refused.
constexpr std::string_view kFieldLead = "Content-Type: ";

// Bytes outside 0x21 to 0x7e fail the first test whether char is signed or not, and the listed
// specials fail the second; for example "vnd.a+b" is a token, while "a b" and "a=b" are not.
bool is_token_char(char c) {
    if (c <= 0x20 || c >= 0x7f) return false;
    return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// A cursor over the text not yet read: each reader skips spaces and tabs first and consumes only
// on success, so a failed token() leaves the text for quoted() to try.
class Scanner {
  public:
    explicit Scanner(std::string_view text) : rest_(text) {}

    // Trailing blanks count as the end, so "text/plain  " parses.
    bool at_end() {
        skip_blanks();
        return rest_.empty();
    }

    bool take(char c) {
        skip_blanks();
        if (rest_.empty() || rest_.front() != c) return false;
        rest_.remove_prefix(1);
        return true;
    }

    // Takes the longest run of token characters; an empty run gives nothing and consumes nothing.
    std::optional<std::string_view> token() {
        skip_blanks();
        std::size_t n = 0;
        while (n < rest_.size() && is_token_char(rest_[n])) ++n;
        if (n == 0) return std::nullopt;
        const std::string_view found = rest_.substr(0, n);
        rest_.remove_prefix(n);
        return found;
    }

    // A quoted string's content with its escapes resolved; printable ASCII only.
    std::optional<std::string> quoted() {
        skip_blanks();
        if (rest_.empty() || rest_.front() != '"') return std::nullopt;
        std::string content;
        for (std::size_t i = 1; i < rest_.size(); ++i) {
            char c = rest_[i];
            if (c == '"') {
                rest_.remove_prefix(i + 1);
                return content;
            }
            // A backslash takes the next character as it is, so "a\"b" reads as a"b and the
            // escaped quote does not close the string.
            if (c == '\\' && i + 1 < rest_.size()) c = rest_[++i];
            // Control characters, tabs and non-ASCII bytes refuse the whole value, escaped or not.
            if (c < 0x20 || c > 0x7e) return std::nullopt;
            content += c;
        }
        // No closing quote refuses the value.
        return std::nullopt;
    }

  private:
    void skip_blanks() {
        while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t'))
            rest_.remove_prefix(1);
    }
    std::string_view rest_;
};

bool is_token(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, is_token_char);
}

// Values are quoted again only when they must be: utf-8 stays bare, "a b" becomes "\"a b\"", and
// an empty quoted value becomes "\"\"".
std::string parameter_value(std::string_view value) {
    return is_token(value) ? std::string(value) : quoted_string(value);
}

}  // namespace

// The normal form drops the blanks and keeps the case: ` text / plain ;charset = "utf-8"` becomes
// "text/plain; charset=utf-8".
std::optional<std::string> parse_content_type(std::string_view text) {
    if (text.size() > kMaxContentType) return std::nullopt;
    Scanner scan(text);
    const auto type = scan.token();
    if (!type || !scan.take('/')) return std::nullopt;
    const auto subtype = scan.token();
    if (!subtype) return std::nullopt;
    std::string normal = std::string(*type) + "/" + std::string(*subtype);
    while (!scan.at_end()) {
        if (!scan.take(';')) return std::nullopt;
        const auto attribute = scan.token();
        if (!attribute || !scan.take('=')) return std::nullopt;
        std::optional<std::string> value;
        // A token is tried first, and a quoted string only when no token is there.
        if (auto plain = scan.token()) {
            value = std::string(*plain);
        } else {
            value = scan.quoted();
        }
        if (!value) return std::nullopt;
        normal += "; " + std::string(*attribute) + "=" + parameter_value(*value);
    }
    // Folding happens only between pieces, so each single piece must fit a line of its own after
    // the field name.
    const auto pieces = content_type_pieces(normal);
    if (std::ranges::any_of(pieces, [](const std::string& piece) {
            return kFieldLead.size() + piece.size() > kMaxLine;
        }))
        return std::nullopt;
    return normal;
}

// Splits at "; " outside quotes and keeps the ";" on the earlier piece: "text/plain; a=\"x; y\";
// b=c" gives "text/plain;", "a=\"x; y\";" and "b=c".
std::vector<std::string> content_type_pieces(std::string_view normal) {
    // In the normal form "; " only separates parameters outside quoted strings.
    std::vector<std::string> pieces(1);
    bool quoted = false;
    for (std::size_t i = 0; i < normal.size(); ++i) {
        const char c = normal[i];
        // An escape is copied as a pair, so an escaped quote does not flip the quoted state.
        if (quoted && c == '\\' && i + 1 < normal.size()) {
            pieces.back() += c;
            pieces.back() += normal[++i];
            continue;
        }
        // The quote flips the state and is still copied below.
        if (c == '"') quoted = !quoted;
        if (!quoted && c == ';' && i + 1 < normal.size() && normal[i + 1] == ' ') {
            pieces.back() += ';';
            pieces.emplace_back();
            ++i;
            continue;
        }
        pieces.back() += c;
    }
    return pieces;
}

}  // namespace tavori_core::feedback
