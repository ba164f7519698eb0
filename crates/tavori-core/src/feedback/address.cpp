// Mail addresses and the mailboxes of a feedback mail.
#include <fmt/format.h>

#include <algorithm>

#include "feedback/internal.hpp"
#include "tavori_core/text.hpp"

namespace tavori_core::feedback {
namespace {

// Limits of the submission protocol; longer parts could not be delivered and
// would not fit a header line.
constexpr std::size_t kMaxLocalPart = 64;
constexpr std::size_t kMaxDomain = 255;

// Atoms of atext joined by single dots.
bool is_dot_atom(std::string_view s) {
    if (s.empty() || s.front() == '.' || s.back() == '.') return false;
    if (s.find("..") != std::string_view::npos) return false;
    return std::ranges::all_of(s, [](char c) { return c == '.' || is_atext(c); });
}

// "[...]" with printable ASCII inside other than brackets and backslash.
bool is_domain_literal(std::string_view s) {
    if (s.size() < 3 || s.front() != '[' || s.back() != ']') return false;
    s = s.substr(1, s.size() - 2);
    return std::ranges::all_of(
        s, [](char c) { return c >= 33 && c <= 126 && c != '[' && c != ']' && c != '\\'; });
}

Mailbox user_mailbox(const FeedbackPayload& payload, const Address& address) {
    const std::string_view name = text::trim(payload.display_name);
    return Mailbox{name.empty() ? std::nullopt : std::optional<std::string>(name), address};
}

}  // namespace

bool is_atext(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

std::expected<Address, std::string> parse_address(std::string_view text) {
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos)
        return std::unexpected(fmt::format("mail address '{}' has no \"@\"", text));
    const std::string_view local = text.substr(0, at);
    const std::string_view domain = text.substr(at + 1);
    if (local.size() > kMaxLocalPart || !is_dot_atom(local))
        return std::unexpected(fmt::format("mail address '{}' has an invalid local part", text));
    if (domain.size() > kMaxDomain || !(is_dot_atom(domain) || is_domain_literal(domain)))
        return std::unexpected(fmt::format("mail address '{}' has an invalid domain", text));
    return Address{std::string(text)};
}

std::expected<Mailboxes, std::string> mailboxes_for(const FeedbackPayload& payload,
                                                    std::string_view feedback_address) {
    const std::string_view email = text::trim(payload.from_email);
    std::optional<Mailbox> user;
    if (!email.empty()) {
        auto address = parse_address(email);
        if (!address) return std::unexpected(fmt::format("Invalid e-mail address: '{}'", email));
        user = user_mailbox(payload, *address);
    }
    Address feedback_box = TRY(parse_address(feedback_address));
    const Mailbox feedback{std::string(kFeedbackDisplayName), std::move(feedback_box)};
    // Without an e-mail the mail comes from the feedback mailbox itself.
    if (!user) return Mailboxes{.from = feedback, .to = feedback, .reply_to = std::nullopt};
    return Mailboxes{.from = *user, .to = feedback, .reply_to = *user};
}

}  // namespace tavori_core::feedback
