// Readers of the feedback form's records, in object or array form.
#include <functional>
#include <optional>

#include "tavori_core/feedback.hpp"

namespace tavori_core::feedback {
namespace {

using json::Json;
using Reader = std::function<std::optional<std::string>(const Json&)>;

Reader text(std::string& into) {
    return [&into](const Json& value) -> std::optional<std::string> {
        auto read = json::read_string(value);
        if (!read) return read.error();
        into = std::move(*read);
        return std::nullopt;
    };
}

Reader attachment_list(std::vector<FeedbackAttachment>& into) {
    return [&into](const Json& value) -> std::optional<std::string> {
        if (!value.is_array()) return json::invalid_type(value, "a sequence");
        into.reserve(value.size());
        for (const auto& entry : value) {
            auto attachment = FeedbackAttachment::from_json(entry);
            if (!attachment) return attachment.error();
            into.push_back(std::move(*attachment));
        }
        return std::nullopt;
    };
}

}  // namespace

std::expected<FeedbackAttachment, std::string> FeedbackAttachment::from_json(const Json& value) {
    FeedbackAttachment attachment;
    const json::Field fields[] = {
        {"name", true, text(attachment.name)},
        {"mime", true, text(attachment.mime)},
        {"data", true, text(attachment.data)},
    };
    if (auto error = json::read_record(value, "FeedbackAttachment", fields))
        return std::unexpected(*error);
    return attachment;
}

std::expected<FeedbackPayload, std::string> FeedbackPayload::from_json(const Json& value) {
    FeedbackPayload payload;
    const json::Field fields[] = {
        {"displayName", true, text(payload.display_name)},
        {"fromEmail", true, text(payload.from_email)},
        {"subject", true, text(payload.subject)},
        {"htmlBody", true, text(payload.html_body)},
        {"attachments", true, attachment_list(payload.attachments)},
    };
    if (auto error = json::read_record(value, "FeedbackPayload", fields))
        return std::unexpected(*error);
    return payload;
}

}  // namespace tavori_core::feedback
