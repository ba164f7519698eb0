// Readers of the feedback form's records, in object or array form.
#include "tavori_core/feedback.hpp"

namespace tavori_core::feedback {

using json::into;
using json::Json;

// Each entry binds a JSON key to a member through into; read_record fills the members, and its
// error text is returned through TRY.
std::expected<FeedbackAttachment, std::string> FeedbackAttachment::from_json(const Json& value) {
    FeedbackAttachment attachment;
    const json::Field fields[] = {
        {"name", true, into(attachment.name)},
        {"mime", true, into(attachment.mime)},
        {"data", true, into(attachment.data)},
    };
    TRY(json::read_record(value, "FeedbackAttachment", fields));
    return attachment;
}

// Reads the same way as an attachment, and the attachments key fills the vector of attachments.
std::expected<FeedbackPayload, std::string> FeedbackPayload::from_json(const Json& value) {
    FeedbackPayload payload;
    const json::Field fields[] = {
        {"displayName", true, into(payload.display_name)},
        {"fromEmail", true, into(payload.from_email)},
        {"subject", true, into(payload.subject)},
        {"htmlBody", true, into(payload.html_body)},
        {"attachments", true, into(payload.attachments)},
    };
    TRY(json::read_record(value, "FeedbackPayload", fields));
    return payload;
}

}  // namespace tavori_core::feedback
