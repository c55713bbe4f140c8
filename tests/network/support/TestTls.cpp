/*
 * Builds in memory a self-signed CA and a localhost server certificate signed by it, and hands
 * them out as one shared set. The first call of testCertificates() runs build(), which also writes
 * the CA certificate to a temporary PEM file; later calls return the same objects. A client that
 * trusts this CA can therefore verify a server that uses makeTestServerContext().
 */
#include "TestTls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace mica::test {
namespace {

EVP_PKEY* makeKey()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key)
        throw std::runtime_error("EVP_EC_gen failed");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("X509V3_EXT_conf_nid failed");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed CA, so issuerKey must then be the private half of key itself.
// With an issuer, the result is a server certificate that cannot sign others.
X509* makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial)
{
    X509* cert = X509_new();
    // The stored value 2 means X.509 version 3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* issuerCert = issuer ? issuer : cert;
    if (!issuer) {
        addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The hash is taken from the public key, so X509_set_pubkey must come first. The server
        // certificate's authority key identifier is later copied from this one.
        addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
        addExtension(cert, issuerCert, NID_subject_alt_name, "DNS:localhost");
        addExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    }
    if (!X509_sign(cert, issuerKey, EVP_sha256()))
        throw std::runtime_error("X509_sign failed");
    return cert;
}

TestCertificates* build()
{
    auto* certs = new TestCertificates();
    certs->caKey = makeKey();
    certs->caCert = makeCert(certs->caKey, "mica test CA", nullptr, certs->caKey, 1);
    certs->serverKey = makeKey();
    certs->serverCert = makeCert(certs->serverKey, "localhost", certs->caCert, certs->caKey, 2);

    // One file per process, removed at exit; it holds only the public CA certificate.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("mica-test-ca-" + std::to_string(getpid()) + ".pem"))
                                 .string();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write the CA bundle");
    PEM_write_X509(file, certs->caCert);
    std::fclose(file);
    certs->caBundlePath = path;
    // atexit takes a plain function without captures, so the path lives in a static, built before
    // the handler is registered and thus still alive when it runs.
    static std::string removeAtExit;
    removeAtExit = path;
    std::atexit([] { std::remove(removeAtExit.c_str()); });
    return certs;
}

} // namespace

const TestCertificates& testCertificates()
{
    // Threads that make the first call together wait for one build; the objects then live until
    // the process ends.
    static TestCertificates* certs = build();
    return *certs;
}

SSL_CTX* makeTestServerContext()
{
    const TestCertificates& certs = testCertificates();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    // The context takes its own references, so the caller can free it and leave the shared
    // certificate and key intact.
    SSL_CTX_use_certificate(ctx, certs.serverCert);
    SSL_CTX_use_PrivateKey(ctx, certs.serverKey);
    return ctx;
}

} // namespace mica::test
