// Certificates made on the spot for loopback TLS servers: a CA, and server
// certificates it signs or that sign themselves. OpenSSL.
#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace panofetch::testing {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// A fresh P-256 key.
Key NewKey();

struct CertificateSpec {
  std::string commonName;
  std::string altNames = {};  // "IP:127.0.0.1", "DNS:a.example,DNS:b.example"; empty for a CA
  long validFromDays = -1;    // relative to now
  long validToDays = 30;
  bool ca = false;
  // Where a client may look further; each empty one leaves its extension out.
  std::string caIssuersUrl = {};  // the issuer's certificate (Authority Information Access)
  std::string ocspUrl = {};       // an OCSP responder (Authority Information Access)
  std::string crlUrl = {};        // a revocation list (CRL Distribution Points)
};

// A certificate for `key`, signed by `issuer` with `issuerKey` (self-signed
// when `issuer` is null).
Certificate NewCertificate(const CertificateSpec& spec, EVP_PKEY* key, X509* issuer,
                           EVP_PKEY* issuerKey);

// `cert` in PEM form.
std::string CertificatePem(X509* cert);

// `cert` in DER form.
std::string CertificateDer(X509* cert);

}  // namespace panofetch::testing
