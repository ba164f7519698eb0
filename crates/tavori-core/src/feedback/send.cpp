// Sending one feedback mail: compose it, then submit it with the service's
// credentials over a fresh connection.
#include "feedback/internal.hpp"

namespace tavori_core::feedback {

std::expected<ComposedMail, std::string> compose(const FeedbackPayload& payload,
                                                 std::string_view feedback_address,
                                                 std::time_t moment) {
    auto boxes = mailboxes_for(payload, feedback_address);
    if (!boxes) return std::unexpected(std::move(boxes.error()));
    const Message message{.mailboxes = std::move(*boxes),
                          .subject = payload.subject,
                          .parts = feedback_parts(payload, settings_copy())};
    auto text = build_message(message, moment);
    if (!text) return std::unexpected(std::move(text.error()));
    return ComposedMail{.sender = message.mailboxes.from.address.text,
                        .recipient = message.mailboxes.to.address.text,
                        .text = std::move(*text)};
}

std::expected<void, std::string> send(FeedbackPayload payload, const FeedbackService& service) {
    auto mail = compose(payload, service.feedback_address, std::time(nullptr));
    if (!mail) return std::unexpected(std::move(mail.error()));
    auto client = transport(service.server);
    if (!client) return std::unexpected(std::move(client.error()));
    auto password = read_password(service.credentials.password_file);
    if (!password) return std::unexpected(std::move(password.error()));
    client->set_credentials(service.credentials.user, std::move(*password));
    return client->submit(mail->sender, mail->recipient, mail->text);
}

std::expected<void, std::string> send(FeedbackPayload payload) {
    return send(std::move(payload), configured_service());
}

}  // namespace tavori_core::feedback
