// SMTP submission on libcurl: implicit TLS (smtps), TLS 1.2 or 1.3 with the
// server's name verified against our compiled-in roots and the system's,
// authentication by PLAIN or else LOGIN, one connection per message.
#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "feedback/internal.hpp"
#include "http/root_certs.hpp"

namespace tavori_core::feedback {
namespace {

// Left alone, curl prefers CRAM-MD5, DIGEST-MD5 or NTLM when a server offers them.
constexpr const char* kMechanisms = "AUTH=PLAIN;AUTH=LOGIN";
// The greeting name used when the host name cannot be read, or when it holds anything but letters,
// digits, hyphens and dots.
constexpr std::string_view kLoopbackLiteral = "[127.0.0.1]";

// Deleters that let unique_ptr free OpenSSL and curl objects on every return path.
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct EasyFree {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct ListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The oldest queued OpenSSL error as text, with the queue cleared; the 256-byte buffer truncates
// longer texts.
std::string openssl_text() {
    const unsigned long error = ERR_get_error();
    ERR_clear_error();
    char text[256] = {};
    ERR_error_string_n(error, text, sizeof text);
    return text;
}

std::expected<void, std::string> initialise_curl() {
    // A static local, so curl_global_init runs once even with concurrent callers. Its result is
    // kept, so a failure is returned on every later call too.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) return std::unexpected(curl_easy_strerror(result));
    return {};
}

// Only letters, digits, hyphens and dots pass, so the name can go into the URL path and the
// greeting.
bool is_host_name(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.';
    });
}

// Streams the message to curl.
struct Upload {
    std::string_view rest;
};

// Copies at most size times count bytes and advances past them; a return of 0 once nothing is left
// ends the upload. A message of 100 bytes with a 64-byte buffer goes out as 64, then 36, then 0.
size_t read_upload(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const size_t n = std::min(size * count, upload->rest.size());
    std::memcpy(buffer, upload->rest.data(), n);
    upload->rest.remove_prefix(n);
    return n;
}

// Our roots join the store curl verifies with; the system's come from
// OpenSSL's default verify paths, read afresh for each connection (and
// following SSL_CERT_FILE and SSL_CERT_DIR).
CURLcode add_trusted_roots(CURL*, void* ssl_ctx, void* user) {
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    const auto& roots = *static_cast<const std::vector<X509Ptr>*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    // Failures of single certificates are not checked here.
    for (const X509Ptr& root : roots) (void)X509_STORE_add_cert(store, root.get());
    (void)SSL_CTX_set_default_verify_paths(ctx);
    ERR_clear_error();  // a root already present is not a failure
    return CURLE_OK;
}

// A host with a colon is taken as an IPv6 literal and bracketed for the URL: "::1" becomes
// "[::1]". Names and IPv4 addresses stay as they are.
std::string bracketed(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

// Everything a connection needs, held behind Transport's pointer so a move carries it along. The
// parsed roots are handed to curl's TLS callback by address.
struct Transport::State {
    std::string host;
    std::uint16_t port = kSubmissionPort;
    std::chrono::seconds timeout{};
    std::vector<X509Ptr> roots;
    std::string greeting;
    std::string user;
    std::string password;

    // The password bytes are overwritten before the string releases them.
    ~State() { OPENSSL_cleanse(password.data(), password.size()); }

    // smtps://host:port/greeting-name (curl's EHLO takes the name from the path).
    std::expected<std::unique_ptr<CURLU, UrlFree>, std::string> url() const;
    void set_options(CURL* handle) const;
};

// Each part is set only while the ones before it succeeded, and the first failure is reported with
// the host.
std::expected<std::unique_ptr<CURLU, UrlFree>, std::string> Transport::State::url() const {
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url) return std::unexpected("out of memory");
    const std::string path = "/" + greeting;
    const std::string port_text = std::to_string(port);
    CURLUcode result = curl_url_set(url.get(), CURLUPART_SCHEME, "smtps", 0);
    if (result == CURLUE_OK)
        result = curl_url_set(url.get(), CURLUPART_HOST, bracketed(host).c_str(), 0);
    if (result == CURLUE_OK) result = curl_url_set(url.get(), CURLUPART_PORT, port_text.c_str(), 0);
    if (result == CURLUE_OK)
        result = curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), CURLU_URLENCODE);
    if (result != CURLUE_OK)
        return std::unexpected(fmt::format("mail host '{}': {}", host, curl_url_strerror(result)));
    return url;
}

// Rebuilt on every handle, so no setting carries over from one submission to the next.
void Transport::State::set_options(CURL* handle) const {
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtps");
    // An empty proxy string also turns off any proxy named in the environment.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");  // straight to the server, like every request
    // The minimum version is combined with the maximum: TLS 1.2 at least, TLS 1.3 at most.
    curl_easy_setopt(handle, CURLOPT_SSLVERSION,
                     static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                         static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to match the host name.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // No bundle of curl's own: the system's roots are OpenSSL's, added with ours.
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    // A cache timeout of 0 keeps no verify store between transfers, so the roots are added again
    // for each connection.
    curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, add_trusted_roots);
    // curl keeps this pointer, so the roots must live as long as the transfer does; they are part
    // of State.
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &roots);
    const long seconds = static_cast<long>(timeout.count());
    // One timeout covers the connect, each server reply and a stalled upload.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, seconds);
    curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
    // A message that makes no progress for that long counts as a timed-out write.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(handle, CURLOPT_LOGIN_OPTIONS, kMechanisms);
    // With no user name no credentials are set, so curl attempts no login.
    if (!user.empty()) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, password.c_str());
    }
}

Transport::Transport(std::unique_ptr<State> state) : state_(std::move(state)) {}
Transport::~Transport() = default;
Transport::Transport(Transport&&) noexcept = default;
Transport& Transport::operator=(Transport&&) noexcept = default;

// The old password is overwritten before the new one takes its place.
void Transport::set_credentials(std::string user, std::string password) {
    state_->user = std::move(user);
    OPENSSL_cleanse(state_->password.data(), state_->password.size());
    state_->password = std::move(password);
}

const std::string& Transport::greeting_name() const {
    return state_->greeting;
}

// Each call builds its own handle, so each message gets its own connection. The handle, the URL
// and the recipient list are all freed on return.
std::expected<void, std::string> Transport::submit(std::string_view sender,
                                                   std::string_view recipient,
                                                   std::string_view message) const {
    const auto url = TRY(state_->url());
    std::unique_ptr<CURL, EasyFree> handle(curl_easy_init());
    if (!handle) return std::unexpected("out of memory");
    const std::string from = fmt::format("<{}>", sender);
    std::unique_ptr<curl_slist, ListFree> recipients(
        curl_slist_append(nullptr, fmt::format("<{}>", recipient).c_str()));
    if (!recipients) return std::unexpected("out of memory");

    Upload upload{message};
    // curl writes a detailed text here on failure; it is preferred to the generic text for the
    // result code.
    char error[CURL_ERROR_SIZE] = {};
    CURL* h = handle.get();
    state_->set_options(h);
    curl_easy_setopt(h, CURLOPT_CURLU, url.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    // The message size is given before the transfer.
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));

    const CURLcode result = curl_easy_perform(h);
    if (result == CURLE_OK) return {};
    return std::unexpected(error[0] != '\0' ? std::string(error)
                                            : std::string(curl_easy_strerror(result)));
}

std::string greeting_name() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte less than the buffer is passed, so the last byte stays zero and the name is
    // terminated even when it is cut short.
    if (::gethostname(name, sizeof name - 1) != 0 || !is_host_name(name))
        return std::string(kLoopbackLiteral);
    return name;
}

// Copies the bytes of each compiled-in DER certificate.
std::vector<DerCertificate> compiled_roots() {
    std::vector<DerCertificate> roots;
    for (const http::RootCert& root : http::compiled_roots())
        roots.emplace_back(root.der, root.size);
    return roots;
}

// The DER roots are parsed once, here. The first one that cannot be read stops the build and is
// named by its position from 1, so the third root gives "root certificate 3".
std::expected<Transport, std::string> transport(const MailServer& server) {
    TRY(initialise_curl());
    auto state = std::make_unique<Transport::State>();
    state->host = server.host;
    state->port = server.port;
    state->timeout = server.timeout;
    state->greeting = greeting_name();
    state->roots.reserve(server.roots.size());
    for (std::size_t i = 0; i < server.roots.size(); ++i) {
        const unsigned char* der = server.roots[i].data();
        // d2i_X509 moves der forward, which is why a local copy of the pointer is passed.
        X509Ptr root(d2i_X509(nullptr, &der, static_cast<long>(server.roots[i].size())));
        if (!root)
            return std::unexpected(
                fmt::format("root certificate {} cannot be read: {}", i + 1, openssl_text()));
        state->roots.push_back(std::move(root));
    }
    return Transport(std::move(state));
}

// Uses the configured service's server with its compiled-in roots.
std::expected<Transport, std::string> transport() {
    return transport(configured_service().server);
}

}  // namespace tavori_core::feedback
