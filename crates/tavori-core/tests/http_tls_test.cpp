// TLS requests against loopback servers presenting certificates of a test CA.
// The test CA is trusted the way any extra root is: through OpenSSL's
// SSL_CERT_FILE, which the client reads as part of the system's roots.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include "http/tls_stream.hpp"
#include "tavori_core/http.hpp"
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
        {"server offering only TLS 1.1",
         tls_on("127.0.0.1", ca_->leaf_for_ip("127.0.0.1"), TLS1_1_VERSION),
         LoopbackServer::answer(kOk)},
        {"answer ended without the closing alert",
         tls_on("127.0.0.1", ca_->leaf_for_ip("127.0.0.1")),
         [](Connection& c) {
             c.read_request();
             c.send(kOk);
             c.close_abruptly();
         }},
    };
    for (const auto& c : cases) {
        LoopbackServer server(c.handler, c.options);
        EXPECT_FALSE(request("GET", server.url("/"), std::nullopt, {}, 2s)) << c.name;
    }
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
