// TLS requests against loopback servers presenting certificates of a test CA.
// The test CA is trusted the way any extra root is: through OpenSSL's
// SSL_CERT_FILE, which the client reads as part of the system's roots.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <openssl/conf.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "http/tcp_stream.hpp"
#include "http/tls_stream.hpp"
#include "tavori_core/http.hpp"
#include "tavori_testing/files.hpp"
#include "tavori_testing/loopback_server.hpp"
#include "tavori_testing/test_ca.hpp"

namespace tavori_core::http {
namespace {

using tavori_testing::Connection;
using tavori_testing::http_answer;
using tavori_testing::LoopbackServer;
using tavori_testing::ServerOptions;
using tavori_testing::TestCa;
using tavori_testing::TlsOptions;

class Tls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ca_ = new TestCa();
        setenv("SSL_CERT_FILE", ca_->pem_path().c_str(), 1);
    }
    static void TearDownTestSuite() {
        unsetenv("SSL_CERT_FILE");
        delete ca_;
    }
    static ServerOptions tls_on(std::string ip, tavori_testing::Identity identity,
                                int max_version = 0) {
        ServerOptions options;
        options.ip = std::move(ip);
        options.tls = TlsOptions{std::move(identity), max_version};
        return options;
    }
    static inline TestCa* ca_ = nullptr;
};

// The address "localhost" resolves to first, which is the one the client tries.
std::string first_address_of_localhost() {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo("localhost", "443", &hints, &found) != 0) return "127.0.0.1";
    char text[INET6_ADDRSTRLEN] = {};
    const void* addr =
        found->ai_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr);
    inet_ntop(found->ai_family, addr, text, sizeof text);
    freeaddrinfo(found);
    return text;
}

const std::string kOk = http_answer(200, "OK", "secure");

TEST_F(Tls, TrustedCertificateForTheIpAddressWorks) {
    LoopbackServer server(LoopbackServer::answer(kOk),
                          tls_on("127.0.0.1", ca_->leaf_for_ip("127.0.0.1")));
    const auto response = request("GET", server.url("/x"), std::nullopt, {}, 2s);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(std::string(response->body.begin(), response->body.end()), "secure");
    EXPECT_TRUE(server.requests().at(0).starts_with("GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
}

TEST_F(Tls, TrustedCertificateForTheDnsNameWorks) {
    LoopbackServer server(LoopbackServer::answer(kOk),
                          tls_on(first_address_of_localhost(), ca_->leaf_for_dns("localhost")));
    const auto url = "https://localhost:" + std::to_string(server.port()) + "/";
    const auto response = request("GET", url, std::nullopt, {}, 2s);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
}

TEST_F(Tls, UntrustedOrUnfitServersGiveNoResponse) {
    TestCa stranger("Unknown CA");
    struct Case {
        std::string_view name;
        ServerOptions options;
        tavori_testing::Handler handler;
    };
    const Case cases[] = {
        {"certificate for another name", tls_on("127.0.0.1", ca_->leaf_for_dns("player.test")),
         LoopbackServer::answer(kOk)},
        {"certificate for another address", tls_on("127.0.0.1", ca_->leaf_for_ip("127.0.0.2")),
         LoopbackServer::answer(kOk)},
        {"certificate of an unknown CA", tls_on("127.0.0.1", stranger.leaf_for_ip("127.0.0.1")),
         LoopbackServer::answer(kOk)},
        {"an answer without a declared length ended without the closing alert",
         tls_on("127.0.0.1", ca_->leaf_for_ip("127.0.0.1")),
         [](Connection& c) {
             c.read_request();
             c.send("HTTP/1.1 200 OK\r\n\r\nsecure");
             c.close_abruptly();
         }},
        {"a declared body cut short, ended without the closing alert",
         tls_on("127.0.0.1", ca_->leaf_for_ip("127.0.0.1")),
         [](Connection& c) {
             c.read_request();
             c.send("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nsecure");
             c.close_abruptly();
         }},
    };
    for (const auto& c : cases) {
        LoopbackServer server(c.handler, c.options);
        EXPECT_FALSE(request("GET", server.url("/"), std::nullopt, {}, 2s)) << c.name;
    }
}

// Once the declared end has arrived the answer is complete, so how the server
// then ends the connection no longer matters.
TEST_F(Tls, ADeclaredAnswerEndedWithoutTheClosingAlertIsKept) {
    const std::pair<std::string_view, std::string> cases[] = {
        {"Content-Length", kOk},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nsecure\r\n0\r\n\r\n"},
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        LoopbackServer server(
            [&answer](Connection& c) {
                c.read_request();
                c.send(answer);
                c.close_abruptly();
            },
            tls_on("127.0.0.1", ca_->leaf_for_ip("127.0.0.1")));
        const auto response = request("GET", server.url("/"), std::nullopt, {}, 2s);
        ASSERT_TRUE(response) << response.error().text();
        EXPECT_EQ(std::string(response->body.begin(), response->body.end()), "secure");
    }
}

// OpenSSL's own default security level, and the system's openssl.cnf, refuse
// TLS 1.1 by themselves. While this lasts, every new client context of the
// process is made at security level 0 with TLS 1.0 as its lowest version, so a
// client's own minimum version setting is what refuses an old server.
class OldProtocolsAllowedByDefault {
  public:
    OldProtocolsAllowedByDefault() {
        // The system's configuration is loaded first, so that it cannot replace ours later.
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG, nullptr);
        tavori_testing::write_file(path_,
                                   "openssl_conf = test_init\n"
                                   "[test_init]\nssl_conf = test_ssl\n"
                                   "[test_ssl]\nsystem_default = test_defaults\n"
                                   "[test_defaults]\nCipherString = DEFAULT:@SECLEVEL=0\n"
                                   "MinProtocol = TLSv1\n");
        loaded_ = CONF_modules_load_file(path_.c_str(), nullptr, 0) == 1;
    }
    ~OldProtocolsAllowedByDefault() {
        CONF_modules_finish();
        (void)CONF_modules_load_file(nullptr, nullptr, CONF_MFLAGS_IGNORE_MISSING_FILE);
        std::filesystem::remove(path_);
    }
    OldProtocolsAllowedByDefault(const OldProtocolsAllowedByDefault&) = delete;
    OldProtocolsAllowedByDefault& operator=(const OldProtocolsAllowedByDefault&) = delete;
    bool loaded() const { return loaded_; }

  private:
    std::filesystem::path path_ = std::filesystem::temp_directory_path() /
                                  ("tavori-openssl-" + std::to_string(getpid()) + ".cnf");
    bool loaded_ = false;
};

// The protocol version a client context with the process's defaults agrees on
// with the server at 127.0.0.1:`port`, certificate unchecked; 0 when none.
int default_client_version(std::uint16_t port) {
    const auto tcp = TcpStream::connect(*TcpStream::resolve("127.0.0.1", port), 2s,
                                        std::chrono::steady_clock::now() + 10s);
    if (!tcp) return 0;
    // This plain OpenSSL client waits in blocking calls.
    if (fcntl(tcp->fd(), F_SETFL, 0) != 0) return 0;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, tcp->fd());
    const int version = SSL_connect(ssl) == 1 ? SSL_version(ssl) : 0;
    if (version != 0) (void)SSL_shutdown(ssl);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    return version;
}

TEST_F(Tls, OurMinimumVersionRefusesAServerOfferingOnlyTls11) {
    const OldProtocolsAllowedByDefault old_protocols;
    ASSERT_TRUE(old_protocols.loaded());
    LoopbackServer server(LoopbackServer::answer(kOk),
                          tls_on("127.0.0.1", ca_->leaf_for_ip("127.0.0.1"), TLS1_1_VERSION));
    // Nothing else in the process refuses the old version now...
    ASSERT_EQ(default_client_version(server.port()), TLS1_1_VERSION);
    // ...but our client does.
    EXPECT_FALSE(request("GET", server.url("/"), std::nullopt, {}, 2s));
}

TEST_F(Tls, WritingToAClosedPeerFailsQuietly) {
    LoopbackServer server([](Connection& c) { c.close_abruptly(); },
                          tls_on("127.0.0.1", ca_->leaf_for_ip("127.0.0.1")));
    const std::string body(32 << 20, 'b');
    EXPECT_FALSE(request("POST", server.url("/"), body, {}, 300ms));
}

TEST(TlsServerName, AcceptsDnsNamesAndIpLiteralsOnly) {
    const std::pair<std::string_view, bool> cases[] = {
        {"example.com", true},
        {"localhost", true},
        {"a-b.c_d.example", true},
        {"127.0.0.1", true},
        {"::1", true},
        {"fe80::1", true},
        {"example.com.", true},
        {"", false},
        {"[::1]", false},
        {"-bad.example", false},
        {"bad-.example", false},
        {"a..b", false},
        {"host name", false},
        {"user@host", false},
        {"1.2.3", false},
        {"256.1.1.1", false},
    };
    for (const auto& [host, valid] : cases) EXPECT_EQ(valid_server_name(host), valid) << host;
}

}  // namespace
}  // namespace tavori_core::http
