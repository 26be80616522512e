// Certificates made on the spot for loopback TLS servers: a CA, and server
// certificates it signs or that sign themselves, with keys and signatures of
// every strength, weak ones included. OpenSSL.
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

// A fresh key of the kind that `kind` names: "P-256", "P-384" or another
// curve by OpenSSL's name, or "RSA-<bits>" ("RSA-2048"). An RSA key of 4096
// bits or more is made of more than two primes, as many as OpenSSL allows,
// which takes a fraction of the time (its public half is like any other).
Key NewKey(const std::string& kind);

struct CertificateSpec {
  std::string commonName;     // empty: an empty subject
  std::string altNames = {};  // "IP:127.0.0.1", "DNS:a.example,DNS:b.example"; empty for a CA
  long validFromDays = -1;    // relative to now
  long validToDays = 30;
  bool ca = false;
  // Where a client may look further; each empty one leaves its extension out.
  std::string caIssuersUrl = {};  // the issuer's certificate (Authority Information Access)
  std::string ocspUrl = {};       // an OCSP responder (Authority Information Access)
  std::string crlUrl = {};        // a revocation list (CRL Distribution Points)
  std::string digest = "SHA256";  // of the signature, by OpenSSL's name ("MD5", "SHA1")
  bool criticalAltNames = false;  // the subjectAltName extension marked critical
};

// A certificate for `key`, signed by `issuer` with `issuerKey` (self-signed
// when `issuer` is null).
Certificate NewCertificate(const CertificateSpec& spec, EVP_PKEY* key, X509* issuer,
                           EVP_PKEY* issuerKey);

// The parameters of the DHE group that OpenSSL names `group` ("ffdhe2048",
// "dh_1024_160"), for a server's SSL_CTX_set0_tmp_dh_pkey.
EVP_PKEY* NewDhParameters(const std::string& group);

// `cert` in PEM form.
std::string CertificatePem(X509* cert);

// `cert` in DER form.
std::string CertificateDer(X509* cert);

}  // namespace panofetch::testing
