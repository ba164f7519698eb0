#pragma once
// Feedback by e-mail: the page's form arrives as a payload and leaves as one
// multipart message (the HTML text, the given files, a copy of the settings)
// submitted to the feedback mail server over SMTP with TLS from the first byte.
// Nothing is kept between sends. This module writes no log lines, so the mail
// credentials can never reach a log.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavori_core/json.hpp"

namespace tavori_core::feedback {

struct FeedbackAttachment {
    std::string name;  // the file name the recipient sees
    std::string mime;  // its content type; text/plain when it is not one
    std::string data;  // its content; the UTF-8 bytes become the part's body

    // An object with "name", "mime", "data", or an array of those three values.
    static std::expected<FeedbackAttachment, std::string> from_json(const json::Json& value);
};

struct FeedbackPayload {
    std::string display_name;  // "displayName", may be empty
    std::string from_email;    // "fromEmail", may be empty
    std::string subject;
    std::string html_body;
    std::vector<FeedbackAttachment> attachments;

    // An object with "displayName", "fromEmail", "subject", "htmlBody",
    // "attachments", or an array of those five values.
    static std::expected<FeedbackPayload, std::string> from_json(const json::Json& value);
};

// Implicit TLS submission (no STARTTLS).
constexpr std::uint16_t kSubmissionPort = 465;

// A root certificate in DER form.
using DerCertificate = std::span<const std::uint8_t>;

// The mail server and what the connection to it trusts.
struct MailServer {
    std::string host;  // also the name its certificate must carry
    std::uint16_t port = kSubmissionPort;
    // Trusted together with the system's roots (OpenSSL's default verify paths).
    std::vector<DerCertificate> roots;
    // For connecting, and for each wait on the server.
    std::chrono::seconds timeout{60};
};

// The public web roots compiled into the program.
std::vector<DerCertificate> compiled_roots();

struct Credentials {
    std::string user;
    // A file holding the password on its first line; read at each send, never
    // kept, never logged.
    std::filesystem::path password_file;
};

// The feedback service's configuration, held outside the settings document.
struct FeedbackService {
    MailServer server;
    std::string feedback_address;
    Credentials credentials;
};

// The service this program was built for: the mail host, feedback address and
// user name are build values, the password lives in
// $XDG_CONFIG_HOME/com.tessaloran.velantrix-tavori/mail-password.
FeedbackService configured_service();

// An SMTP client for one server, not yet connected. Each submission opens its
// own connection and closes it afterwards.
class Transport {
  public:
    ~Transport();
    Transport(Transport&&) noexcept;
    Transport& operator=(Transport&&) noexcept;

    void set_credentials(std::string user, std::string password);

    // Submits `message` (CR LF line ends) for one recipient; the SMTP client's
    // error text when any stage fails.
    std::expected<void, std::string> submit(std::string_view sender, std::string_view recipient,
                                            std::string_view message) const;

    // The name the greeting gives for this computer.
    const std::string& greeting_name() const;

    struct State;

  private:
    explicit Transport(std::unique_ptr<State> state);
    friend std::expected<Transport, std::string> transport(const MailServer& server);
    std::unique_ptr<State> state_;
};

// A transport to `server`; the TLS facility's text when a root cannot be read.
std::expected<Transport, std::string> transport(const MailServer& server);

// A transport to the configured mail server.
std::expected<Transport, std::string> transport();

// Builds the feedback mail and submits it; nothing or the error text the page shows.
std::expected<void, std::string> send(FeedbackPayload payload, const FeedbackService& service);

// The same, to the configured service.
std::expected<void, std::string> send(FeedbackPayload payload);

}  // namespace tavori_core::feedback
