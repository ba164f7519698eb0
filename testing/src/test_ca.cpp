/*
 * Creates a throwaway certificate authority with a P-256 key and a self-signed certificate, and
 * writes that certificate as PEM to a temporary file. The destructor removes the file. leaf issues
 * server certificates signed by the CA key with an IP or DNS subject alternative name. make_cert
 * fills in the common fields, and callers add extensions before signing.
 */
#include "tavori_testing/test_ca.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace tavori_testing {

void X509Deleter::operator()(X509* x) const {
    X509_free(x);
}
void KeyDeleter::operator()(EVP_PKEY* k) const {
    EVP_PKEY_free(k);
}

namespace {

// Shared by every TestCa in the process. Each certificate takes the next value, so no two serials
// repeat.
std::atomic<long> next_serial{1};

std::shared_ptr<EVP_PKEY> make_key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) throw std::runtime_error("test CA: key generation failed");
    return {key, KeyDeleter{}};
}

// Setting the issuer and subject in the context lets values such as "hash" and "keyid:always" be
// computed. X509_add_ext keeps its own copy, so the local extension is freed.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) throw std::runtime_error("test CA: bad extension " + value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `key`, named `cn`, issued by `issuer` (itself when null).
std::shared_ptr<X509> make_cert(EVP_PKEY* key, const std::string& cn, X509* issuer) {
    X509* cert = X509_new();
    std::shared_ptr<X509> owned(cert, X509Deleter{});
    // The value 2 means X.509 v3, which extensions need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), next_serial++);
    // Valid from one hour ago until 30 days ahead (30 × 86400 seconds).
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    // The certificate is self-signed when no issuer is given.
    X509* signer = issuer != nullptr ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    // Returned unsigned: extensions must be added before X509_sign, because any change afterward
    // breaks the signature.
    return owned;
}

}  // namespace

TestCa::TestCa(std::string common_name) {
    ca_.key = make_key();
    ca_.cert = make_cert(ca_.key.get(), common_name, nullptr);
    X509* cert = ca_.cert.get();
    add_ext(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    // leaf's "keyid:always" authority identifier needs this subject key identifier, and add_ext
    // throws without it.
    add_ext(cert, cert, NID_subject_key_identifier, "hash");
    X509_sign(cert, ca_.key.get(), EVP_sha256());

    char path[] = "/tmp/tavori-test-ca-XXXXXX";
    // mkstemp replaces the XXXXXX in path, which becomes pem_path_.
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("test CA: cannot create PEM file");
    FILE* f = fdopen(fd, "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
    pem_path_ = path;
}

TestCa::~TestCa() {
    ::unlink(pem_path_.c_str());
}

Identity TestCa::leaf(const std::string& common_name, const std::string& alt_name) const {
    Identity id;
    id.key = make_key();
    id.cert = make_cert(id.key.get(), common_name, ca_.cert.get());
    X509* cert = id.cert.get();
    add_ext(cert, ca_.cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert, ca_.cert.get(), NID_key_usage, "critical,digitalSignature");
    add_ext(cert, ca_.cert.get(), NID_ext_key_usage, "serverAuth");
    add_ext(cert, ca_.cert.get(), NID_subject_alt_name, alt_name);
    add_ext(cert, ca_.cert.get(), NID_authority_key_identifier, "keyid:always");
    X509_sign(cert, ca_.key.get(), EVP_sha256());
    return id;
}

Identity TestCa::leaf_for_ip(const std::string& ip) const {
    return leaf(ip, "IP:" + ip);
}

Identity TestCa::leaf_for_dns(const std::string& name) const {
    return leaf(name, "DNS:" + name);
}

}  // namespace tavori_testing
