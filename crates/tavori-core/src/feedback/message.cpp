// The feedback mail as one MIME message: the mailboxes and subject as header
// fields, then a multipart/mixed body of Base64 parts.
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>

#include "feedback/internal.hpp"
#include "tavori_core/text.hpp"

namespace tavori_core::feedback {
namespace {

// Base64 lines of the body, as MIME limits them.
constexpr std::size_t kBase64Line = 76;
// 16 bytes give 32 hex digits, so the boundary with its "=_" has 34 characters.
constexpr std::size_t kBoundaryBytes = 16;

constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
// Used when an attachment's mime text is not a content type that parse_content_type accepts.
constexpr std::string_view kFallbackType = "text/plain; charset=utf-8";
constexpr std::string_view kSettingsType = "application/json; charset=utf-8";
constexpr std::string_view kSettingsName = "settings.json";

// 16 bytes give 32 hex digits before the "@".
constexpr std::size_t kMessageIdBytes = 16;

// `n` random bytes as lower-case hex; the generator's text when it fails.
std::expected<std::string, std::string> random_hex(std::size_t n, std::string_view what) {
    // The buffer caps the request at 32 bytes, and a larger n takes the same error path as a
    // failing generator.
    std::array<unsigned char, 32> random{};
    if (n > random.size() || RAND_bytes(random.data(), static_cast<int>(n)) != 1) {
        // The error queue is read and then cleared, so later OpenSSL error reports do not pick up
        // this entry.
        const unsigned long error = ERR_get_error();
        ERR_clear_error();
        return std::unexpected(fmt::format("no random {}: {}", what,
                                           ERR_reason_error_string(error) != nullptr
                                               ? ERR_reason_error_string(error)
                                               : "random generator failed"));
    }
    std::string hex;
    // Two hex digits per byte, so n bytes give 2n characters.
    for (std::size_t i = 0; i < n; ++i) hex += fmt::format("{:02x}", random[i]);
    return hex;
}

// "=_" and hex digits: Base64 lines never start with "--" nor hold "_", so no
// body line can be taken for the boundary.
std::expected<std::string, std::string> new_boundary() {
    return "=_" + TRY(random_hex(kBoundaryBytes, "MIME boundary"));
}

// The domain of the feedback mailbox: the receiver's, never this machine's name.
std::string_view domain_of(const Address& address) {
    return std::string_view(address.text).substr(address.text.rfind('@') + 1);
}

// Cuts the Base64 text into CR LF ended lines of at most 76 characters: a body of 100 bytes gives
// 136 characters, as lines of 76 and 60. An empty body gives no lines.
std::string base64_lines(std::string_view body) {
    const std::string encoded = base64_of(body);
    std::string lines;
    lines.reserve(encoded.size() + encoded.size() / kBase64Line * 2 + 2);
    for (std::size_t at = 0; at < encoded.size(); at += kBase64Line) {
        lines.append(encoded, at, kBase64Line);
        lines += "\r\n";
    }
    return lines;
}

// Multipart and message types describe a structured body, which a Base64
// file part cannot be.
bool is_composite(std::string_view content_type) {
    // The type is the text before the first "/", or all of it when there is none. It is compared
    // ignoring ASCII case, so "Multipart/Mixed" is refused as well.
    const std::string_view type = content_type.substr(0, content_type.find('/'));
    return text::iequals_ascii(type, "multipart") || text::iequals_ascii(type, "message");
}

// A part is its Content-Type, a Content-Disposition only for a named file, the base64 transfer
// encoding, a blank line, then the Base64 lines.
std::expected<std::string, std::string> part_text(const Part& part) {
    if (is_composite(part.content_type))
        return std::unexpected(fmt::format("attachment '{}' cannot be sent as {}",
                                           part.file_name.value_or(""), part.content_type));
    std::string out = header_field("Content-Type", content_type_pieces(part.content_type));
    if (part.file_name) {
        // "attachment;" is a piece of its own so the field can fold before the file name pieces.
        std::vector<std::string> pieces{"attachment;"};
        std::ranges::move(filename_pieces(*part.file_name), std::back_inserter(pieces));
        out += header_field("Content-Disposition", pieces);
    }
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64_lines(part.body);
    return out;
}

// The boundary is quoted because its "=" is not a token character.
std::string head(const Message& message, std::time_t moment, std::string_view boundary,
                 std::string_view message_id) {
    const Mailboxes& boxes = message.mailboxes;
    std::string out = header_field("From", mailbox_pieces(boxes.from));
    out += header_field("To", mailbox_pieces(boxes.to));
    out += header_field("Subject", unstructured_pieces(message.subject));
    if (boxes.reply_to) out += header_field("Reply-To", mailbox_pieces(*boxes.reply_to));
    out += header_field("Date", {mail_date(moment)});
    out += header_field("Message-ID", {std::string(message_id)});
    out += "MIME-Version: 1.0\r\n";
    out += header_field("Content-Type",
                        {"multipart/mixed;", fmt::format("boundary=\"{}\"", boundary)});
    return out;
}

}  // namespace

std::expected<std::string, std::string> new_message_id(std::string_view domain) {
    return fmt::format("<{}@{}>", TRY(random_hex(kMessageIdBytes, "Message-ID")), domain);
}

// Day and month names come from fixed tables, so the date does not follow the locale. tm_gmtoff is
// in seconds: 3600 gives 60 minutes and "+0100", and -16200 gives -270 and "-0430".
std::string mail_date(std::time_t moment) {
    static constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed",
                                                           "Thu", "Fri", "Sat"};
    static constexpr std::array<std::string_view, 12> kMonths{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    localtime_r(&moment, &local);
    const long offset = local.tm_gmtoff / 60;
    const long magnitude = offset < 0 ? -offset : offset;
    return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} {}{:02}{:02}", kDays.at(local.tm_wday),
                       local.tm_mday, kMonths.at(local.tm_mon), local.tm_year + 1900, local.tm_hour,
                       local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', magnitude / 60,
                       magnitude % 60);
}

// Capacity for the attachments plus the HTML part and the settings part.
std::vector<Part> feedback_parts(const FeedbackPayload& payload, std::string settings_copy) {
    std::vector<Part> parts;
    parts.reserve(payload.attachments.size() + 2);
    parts.push_back({.content_type = std::string(kHtmlType),
                     .file_name = std::nullopt,
                     .body = payload.html_body});
    for (const FeedbackAttachment& attachment : payload.attachments)
        parts.push_back(
            {.content_type =
                 parse_content_type(attachment.mime).value_or(std::string(kFallbackType)),
             .file_name = attachment.name,
             .body = attachment.data});
    parts.push_back({.content_type = std::string(kSettingsType),
                     .file_name = std::string(kSettingsName),
                     .body = std::move(settings_copy)});
    return parts;
}

// The boundary and the Message-ID are drawn first; a failed draw or a part that cannot be carried
// returns only the error, never part of a message.
std::expected<std::string, std::string> build_message(const Message& message, std::time_t moment) {
    const std::string boundary = TRY(new_boundary());
    // The Message-ID is taken on the To address's domain.
    const std::string message_id = TRY(new_message_id(domain_of(message.mailboxes.to.address)));
    std::string out = head(message, moment, boundary, message_id);
    for (const Part& part : message.parts) {
        const std::string text = TRY(part_text(part));
        // The head ends with CR LF, so the CR LF that opens the first delimiter makes the blank
        // line between the headers and the body; for later parts it ends the previous part's last
        // line.
        out += fmt::format("\r\n--{}\r\n", boundary);
        out += text;
    }
    out += fmt::format("\r\n--{}--\r\n", boundary);
    return out;
}

}  // namespace tavori_core::feedback
