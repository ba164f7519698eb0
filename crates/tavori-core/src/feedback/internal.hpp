#pragma once
// The pieces of a feedback mail below the module's interface: addresses and
// mailboxes, header text that stays within its header, content types, the
// multipart message and the settings copy it carries.
#include <ctime>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavori_core/feedback.hpp"
#include "tavori_core/try.hpp"

namespace tavori_core::feedback {

// An address of the standard syntax: a dot-atom local part, "@", and a
// dot-atom domain or a domain literal in brackets. ASCII only.
struct Address {
    std::string text;  // local@domain, as given
};

std::expected<Address, std::string> parse_address(std::string_view text);

// The characters of an atom (RFC 5322 atext).
bool is_atext(char c);

// `s` in double quotes, with quotes and backslashes escaped.
std::string quoted_string(std::string_view s);

// Standard Base64 of the bytes, on one line.
std::string base64_of(std::string_view bytes);

struct Mailbox {
    std::optional<std::string> display_name;
    Address address;
};

// From, To and, only when the sender gave an e-mail, Reply-To.
struct Mailboxes {
    Mailbox from;
    Mailbox to;
    std::optional<Mailbox> reply_to;
};

inline constexpr std::string_view kFeedbackDisplayName = "Velantrix Tavori";

// The mailboxes of a payload; "Invalid e-mail address: '{}'" for a bad
// "fromEmail", the address parser's text for a bad feedback address.
std::expected<Mailboxes, std::string> mailboxes_for(const FeedbackPayload& payload,
                                                    std::string_view feedback_address);

// One header field, "Name: value" with CR LF, folded between its pieces so no
// line runs much past 78 characters. Pieces never hold CR or LF.
std::string header_field(std::string_view name, const std::vector<std::string>& pieces);

// Unstructured text (a subject) as header pieces: as it is when it is plain
// printable ASCII, else RFC 2047 encoded words, so the text comes back exactly
// and CR, LF or any other byte never becomes a line break.
std::vector<std::string> unstructured_pieces(std::string_view text);

// A mailbox as header pieces: the display name as atoms, a quoted string or
// encoded words, then "<address>".
std::vector<std::string> mailbox_pieces(const Mailbox& mailbox);

// The file name parameter of Content-Disposition: a quoted string for short
// printable ASCII, else RFC 2231 percent-encoded UTF-8 in continuation pieces.
std::vector<std::string> filename_pieces(std::string_view name);

// A content type of the standard syntax, written back in a normal form
// ("type/subtype; attribute=value"); nothing when the text is not one.
// A normal form whose type or one parameter would not fit a header line of
// 998 octets is none either.
std::optional<std::string> parse_content_type(std::string_view text);

// A normal form as header pieces: "type/subtype;", then each "attribute=value"
// (all but the last with its ";"), so the field folds between parameters.
std::vector<std::string> content_type_pieces(std::string_view normal);

// A Message-ID of random hex digits on `domain`: "<hex@domain>".
std::expected<std::string, std::string> new_message_id(std::string_view domain);

// One part of the multipart body.
struct Part {
    std::string content_type;
    std::optional<std::string> file_name;  // an attachment when present
    std::string body;
};

struct Message {
    Mailboxes mailboxes;
    std::string subject;
    std::vector<Part> parts;
};

// RFC 5322 date of a moment in local time: "Tue, 15 Dec 2026 22:58:50 +0100".
std::string mail_date(std::time_t moment);

// The whole message with CR LF line ends: headers, date, MIME version and a
// multipart/mixed body of base64 parts; the builder's text when a part cannot
// be carried.
std::expected<std::string, std::string> build_message(const Message& message, std::time_t moment);

// The parts of a feedback mail in their order: HTML, attachments, settings.
std::vector<Part> feedback_parts(const FeedbackPayload& payload, std::string settings_copy);

// The settings document in its pretty form without the control API's token;
// "{}" when it cannot be read.
std::string settings_copy();

// A message ready for submission, with its envelope.
struct ComposedMail {
    std::string sender;     // the From address
    std::string recipient;  // the To address
    std::string text;
};

// Mailboxes, headers, the settings copy and the body of a feedback mail.
std::expected<ComposedMail, std::string> compose(const FeedbackPayload& payload,
                                                 std::string_view feedback_address,
                                                 std::time_t moment);

// The password on the file's first line; an error text naming the file.
std::expected<std::string, std::string> read_password(const std::filesystem::path& file);

// The name the SMTP greeting gives: the host name, or the address literal
// [127.0.0.1] when it cannot be read.
std::string greeting_name();

}  // namespace tavori_core::feedback
