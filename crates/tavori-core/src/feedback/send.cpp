// Sending one feedback mail: compose it, then submit it with the service's
// credentials over a fresh connection.
#include "feedback/internal.hpp"

namespace tavori_core::feedback {

// The mailboxes are checked first, so a bad address fails before the settings are loaded or any
// random value is drawn. The envelope addresses are the bare From and To addresses of the same
// mailboxes the headers use.
std::expected<ComposedMail, std::string> compose(const FeedbackPayload& payload,
                                                 std::string_view feedback_address,
                                                 std::time_t moment) {
    Mailboxes mailboxes = TRY(mailboxes_for(payload, feedback_address));
    const Message message{.mailboxes = std::move(mailboxes),
                          .subject = payload.subject,
                          .parts = feedback_parts(payload, settings_copy())};
    std::string text = TRY(build_message(message, moment));
    return ComposedMail{.sender = message.mailboxes.from.address.text,
                        .recipient = message.mailboxes.to.address.text,
                        .text = std::move(text)};
}

// The password is read only after the message is composed and the transport is built; each step's
// error text is returned as it is.
std::expected<void, std::string> send(FeedbackPayload payload, const FeedbackService& service) {
    const ComposedMail mail = TRY(compose(payload, service.feedback_address, std::time(nullptr)));
    Transport client = TRY(transport(service.server));
    std::string password = TRY(read_password(service.credentials.password_file));
    client.set_credentials(service.credentials.user, std::move(password));
    return client.submit(mail.sender, mail.recipient, mail.text);
}

// configured_service works out the password file path from the environment on each call.
std::expected<void, std::string> send(FeedbackPayload payload) {
    return send(std::move(payload), configured_service());
}

}  // namespace tavori_core::feedback
