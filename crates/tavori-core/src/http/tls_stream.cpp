/*
 * Sets up and drives an OpenSSL client session on top of a connected non-blocking TcpStream.
 * `wrap` checks the host, builds a context limited to TLS 1.2 and 1.3 with peer verification and
 * the trusted roots, and binds a session to the socket with the name or IP address to check. The
 * handshake runs later in `open`, which `write_all` calls first. `after_failure` turns each
 * OpenSSL call that cannot finish into a bounded wait on the TCP stream and a retry, or into an
 * outcome. `SigpipeGuard` wraps every call that may write, and `State`'s destructor sends the
 * closing alert only after a completed handshake.
 */
#include "http/tls_stream.hpp"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "http/root_certs.hpp"

namespace tavori_core::http {
namespace {

bool is_ip_literal(const std::string& host) {
    // The buffer fits the larger address form; the parsed bytes are only used to test the form.
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// A label has 1 to 63 letters, digits, hyphens or underscores, with no hyphen at either end. For
// example, "a_b" passes and "-a" fails.
bool valid_dns_label(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    return std::ranges::all_of(label, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

bool valid_dns_name(std::string_view name) {
    // One trailing dot is dropped before the 253-byte check. A leading dot or ".." leaves an empty
    // label, which fails.
    if (name.ends_with('.')) name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return false;
    std::string_view last;
    while (true) {
        const std::size_t dot = name.find('.');
        last = name.substr(0, dot);
        if (!valid_dns_label(last)) return false;
        if (dot == std::string_view::npos) break;
        name.remove_prefix(dot + 1);
    }
    // A last label of digits only would be a mistyped IP address, not a name.
    return !std::ranges::all_of(last, [](char c) { return c >= '0' && c <= '9'; });
}

// OpenSSL writes with write(2), which raises SIGPIPE on a connection the peer
// closed. Block it on this thread for the call and drop a SIGPIPE the call raised.
class SigpipeGuard {
  public:
    // It notes whether SIGPIPE was already pending, so the destructor never consumes one that came
    // before the guard. The old mask is saved for the destructor.
    SigpipeGuard() {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        already_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_only, &old_);
    }
    // A SIGPIPE that became pending during the guard is taken with a zero wait before the mask is
    // restored. Otherwise unblocking would deliver it.
    ~SigpipeGuard() {
        if (!already_pending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                sigset_t pipe_only;
                sigemptyset(&pipe_only);
                sigaddset(&pipe_only, SIGPIPE);
                const timespec zero{0, 0};
                while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  private:
    sigset_t old_{};
    bool already_pending_ = false;
};

// Compiled-in roots first, then the system's (read afresh on every request).
void add_trusted_roots(SSL_CTX* ctx) {
    // DER entries that do not decode are skipped. `X509_STORE_add_cert` takes its own reference,
    // so freeing this one keeps the store's copy.
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    for (const RootCert& root : compiled_roots()) {
        const unsigned char* p = root.der;
        X509* cert = d2i_X509(nullptr, &p, static_cast<long>(root.size));
        if (cert == nullptr) continue;
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
    }
    (void)SSL_CTX_set_default_verify_paths(ctx);
    // A failure to load the system paths is ignored. Its entries are cleared so they cannot be
    // mistaken for a later call's error by `SSL_get_error`.
    ERR_clear_error();
}

}  // namespace

struct TlsStream::State {
    std::unique_ptr<TcpStream> tcp;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    bool connected = false;

    // The closing alert is sent only after a finished handshake, and under the guard because it
    // writes. `tcp` is destroyed after this body runs, so the socket closes after the session is
    // freed.
    ~State() {
        if (ssl != nullptr) {
            if (connected) {
                SigpipeGuard guard;
                ERR_clear_error();
                (void)SSL_shutdown(ssl);
            }
            SSL_free(ssl);
        }
        SSL_CTX_free(ctx);
        ERR_clear_error();
    }
};

bool valid_server_name(std::string_view host) {
    return is_ip_literal(std::string(host)) || valid_dns_name(host);
}

std::unique_ptr<TlsStream> TlsStream::wrap(std::unique_ptr<TcpStream> tcp,
                                           const std::string& host) {
    // Every early return drops `state`, whose destructor frees whatever was set up so far.
    if (!valid_server_name(host)) return nullptr;
    auto state = std::make_unique<State>();
    state->tcp = std::move(tcp);
    state->ctx = SSL_CTX_new(TLS_client_method());
    if (state->ctx == nullptr) return nullptr;
    SSL_CTX_set_min_proto_version(state->ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(state->ctx, TLS1_3_VERSION);
    // With no callback, a chain that does not verify makes the handshake fail.
    SSL_CTX_set_verify(state->ctx, SSL_VERIFY_PEER, nullptr);
    add_trusted_roots(state->ctx);

    state->ssl = SSL_new(state->ctx);
    if (state->ssl == nullptr || SSL_set_fd(state->ssl, state->tcp->fd()) != 1) return nullptr;
    // An IP literal is checked against the certificate's IP addresses and sends no SNI. A name is
    // sent as SNI and also checked against the certificate.
    if (is_ip_literal(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(state->ssl), host.c_str()) != 1)
            return nullptr;
    } else if (SSL_set_tlsext_host_name(state->ssl, host.c_str()) != 1 ||
               SSL_set1_host(state->ssl, host.c_str()) != 1) {
        return nullptr;
    }
    return std::unique_ptr<TlsStream>(new TlsStream(std::move(state)));
}

TlsStream::TlsStream(std::unique_ptr<State> state) : state_(std::move(state)) {}

TlsStream::~TlsStream() = default;

namespace {

// What to do after an OpenSSL call on the non-blocking socket did not complete.
enum class Next { Retry, TimedOut, Expired, Failed, End };

// For WANT_READ each wait outcome maps to its own result. For WANT_WRITE anything but Ready
// becomes Failed, so a write time-out is not told apart. ZERO_RETURN is the peer's closing alert.
Next after_failure(SSL* ssl, int result, const TcpStream& tcp) {
    switch (SSL_get_error(ssl, result)) {
        case SSL_ERROR_WANT_READ:
            switch (tcp.wait_readable()) {
                case TcpStream::Wait::Ready: return Next::Retry;
                case TcpStream::Wait::TimedOut: return Next::TimedOut;
                case TcpStream::Wait::Expired: return Next::Expired;
                case TcpStream::Wait::Failed: return Next::Failed;
            }
            // Covers a Wait value outside the four listed.
            return Next::Failed;
        case SSL_ERROR_WANT_WRITE:
            return tcp.wait_writable() == TcpStream::Wait::Ready ? Next::Retry : Next::Failed;
        case SSL_ERROR_ZERO_RETURN:
            return Next::End;
        default:
            // Includes a stream ended without the closing alert.
            return Next::Failed;
    }
}

}  // namespace

bool TlsStream::open() {
    // A second call after a finished handshake does nothing.
    if (state_->connected) return true;
    SigpipeGuard guard;
    for (;;) {
        // `SSL_get_error` reads this thread's error queue, so it is emptied before each call.
        ERR_clear_error();
        const int result = SSL_connect(state_->ssl);
        if (result == 1) {
            state_->connected = true;
            return true;
        }
        if (after_failure(state_->ssl, result, *state_->tcp) != Next::Retry) return false;
    }
}

Stream::ReadResult TlsStream::read(std::span<std::uint8_t> buffer) {
    // Reading before `open` has succeeded gives Failed without touching the socket.
    if (!state_->connected) return {ReadStatus::Failed};
    SigpipeGuard guard;
    for (;;) {
        ERR_clear_error();
        std::size_t got = 0;
        const int result = SSL_read_ex(state_->ssl, buffer.data(), buffer.size(), &got);
        if (result == 1) return {ReadStatus::Data, got};
        switch (after_failure(state_->ssl, result, *state_->tcp)) {
            case Next::Retry: continue;
            case Next::TimedOut: return {ReadStatus::TimedOut};
            case Next::Expired: return {ReadStatus::Expired};
            case Next::End: return {ReadStatus::End};
            case Next::Failed: return {ReadStatus::Failed};
        }
    }
}

bool TlsStream::write_all(std::span<const std::uint8_t> bytes) {
    if (!open()) return false;
    SigpipeGuard guard;
    while (!bytes.empty()) {
        ERR_clear_error();
        std::size_t written = 0;
        // After a retry the same remaining bytes are passed again, as OpenSSL expects after
        // WANT_READ or WANT_WRITE.
        const int result = SSL_write_ex(state_->ssl, bytes.data(), bytes.size(), &written);
        if (result == 1) {
            bytes = bytes.subspan(written);
            continue;
        }
        if (after_failure(state_->ssl, result, *state_->tcp) != Next::Retry) return false;
    }
    return true;
}

}  // namespace tavori_core::http
