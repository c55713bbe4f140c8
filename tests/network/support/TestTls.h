#pragma once

#include <openssl/ssl.h>

#include <string>

namespace mica::test {

/**
 * @brief A certificate authority and a "localhost" server certificate made at run time (EC P-256,
 * valid for a day), so no key is ever stored. Made once per process; the CA's PEM is also written
 * to a file for settings that take a bundle path.
 */
struct TestCertificates {
    EVP_PKEY* caKey{nullptr};
    X509* caCert{nullptr};
    EVP_PKEY* serverKey{nullptr};
    X509* serverCert{nullptr};
    std::string caBundlePath;
};

const TestCertificates& testCertificates();

/// A server context presenting the "localhost" certificate.
SSL_CTX* makeTestServerContext();

} // namespace mica::test
