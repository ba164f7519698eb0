#pragma once
// A certificate authority made at test time, with leaf certificates for
// loopback TLS servers. Nothing here is stored in the repository.
#include <openssl/types.h>

#include <memory>
#include <string>

namespace tavori_testing {

struct X509Deleter {
    void operator()(X509* x) const;
};
struct KeyDeleter {
    void operator()(EVP_PKEY* k) const;
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// A certificate and its private key, shared by the servers that present it.
struct Identity {
    std::shared_ptr<X509> cert;
    std::shared_ptr<EVP_PKEY> key;
};

class TestCa {
  public:
    explicit TestCa(std::string common_name = "Tavori Test CA");
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // A server certificate for an IP address ("127.0.0.1") or a DNS name.
    Identity leaf_for_ip(const std::string& ip) const;
    Identity leaf_for_dns(const std::string& name) const;

    // The CA certificate as a PEM file, for OpenSSL's SSL_CERT_FILE.
    const std::string& pem_path() const { return pem_path_; }

  private:
    Identity leaf(const std::string& common_name, const std::string& alt_name) const;
    Identity ca_;
    std::string pem_path_;
};

}  // namespace tavori_testing
