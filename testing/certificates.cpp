/*
 * Makes X.509 certificates on P-256 keys with OpenSSL and writes them out as PEM or DER.
 * NewCertificate fills in the fields and extensions from its spec, then signs with the issuer's
 * key, or with the certificate's own when there is no issuer. An issuer has to exist before the
 * certificates it signs; the serial counter is the one state that calls share.
 */
#include "testing/certificates.h"

#include <openssl/ecdsa.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace panofetch::testing {
namespace {

// `value` is in the syntax of OpenSSL's configuration files. X509_add_ext appends a copy (-1 is
// the end of the list), so the extension is freed here.
void AddExtension(X509* cert, X509V3_CTX& ctx, int nid, const std::string& value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (extension == nullptr) throw std::runtime_error("extension " + value);
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// Whether the ECDSA signature of `cert`, made with `signer`, has an r and an
// s as long as the curve's order (32 bytes for P-256). Wine's CryptoAPI joins
// the two without padding them to that length, so it takes a signature with
// a shorter one (one in about 128 of each) for a bad one.
bool FullLengthSignature(const X509* cert, EVP_PKEY* signer) {
  const ASN1_BIT_STRING* signature = nullptr;
  X509_get0_signature(&signature, nullptr, cert);
  // d2i_ECDSA_SIG moves the pointer it is given, hence this local one.
  const unsigned char* data = ASN1_STRING_get0_data(signature);
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &data, ASN1_STRING_length(signature));
  if (sig == nullptr) throw std::runtime_error("a certificate's signature is not ECDSA");
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig, &r, &s);
  // Rounded up to whole bytes: 256 bits give 32. An r with a zero top byte counts as 31 and fails.
  const int size = (EVP_PKEY_get_bits(signer) + 7) / 8;
  const bool full = BN_num_bytes(r) == size && BN_num_bytes(s) == size;
  ECDSA_SIG_free(sig);
  return full;
}

}  // namespace

Key NewKey() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

Certificate NewCertificate(const CertificateSpec& spec, EVP_PKEY* key, X509* issuer,
                           EVP_PKEY* issuerKey) {
  // Counts up across all calls, so certificates of one issuer differ in serial number.
  static std::atomic<long> serial{1};
  Certificate cert(X509_new(), X509_free);
  // The field counts from zero: 2 means version 3, which extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  // Offsets from now in seconds: -1 day is -86400, so the certificate is already valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), spec.validFromDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), spec.validToDays * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  AddExtension(cert.get(), ctx, NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "CA:FALSE");
  // "hash" is computed from the subject's public key, so the key must be set before this.
  AddExtension(cert.get(), ctx, NID_subject_key_identifier, "hash");
  if (spec.ca) AddExtension(cert.get(), ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  if (!spec.ca) AddExtension(cert.get(), ctx, NID_ext_key_usage, "serverAuth");
  if (!spec.altNames.empty()) AddExtension(cert.get(), ctx, NID_subject_alt_name, spec.altNames);
  // Both addresses share one extension, joined by a comma: "caIssuers;URI:A,OCSP;URI:B".
  std::string access;
  if (!spec.caIssuersUrl.empty()) access = "caIssuers;URI:" + spec.caIssuersUrl;
  if (!spec.ocspUrl.empty()) {
    if (!access.empty()) access += ',';
    access += "OCSP;URI:";
    access += spec.ocspUrl;
  }
  if (!access.empty()) AddExtension(cert.get(), ctx, NID_info_access, access);
  if (!spec.crlUrl.empty()) {
    AddExtension(cert.get(), ctx, NID_crl_distribution_points, "URI:" + spec.crlUrl);
  }
  // Signed again until Wine can verify it too: every signature is a new one.
  EVP_PKEY* signer = issuer != nullptr ? issuerKey : key;
  // Signing comes last because the signature covers every field and extension set above.
  do {
    if (X509_sign(cert.get(), signer, EVP_sha256()) <= 0) {
      throw std::runtime_error("signing a certificate");
    }
  } while (!FullLengthSignature(cert.get(), signer));
  return cert;
}

std::string CertificatePem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // `data` points into the BIO's own buffer, so the text is copied before BIO_free.
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

std::string CertificateDer(X509* cert) {
  unsigned char* data = nullptr;
  // With a null `data`, i2d_X509 allocates the buffer, which is then freed with OPENSSL_free.
  const int size = i2d_X509(cert, &data);
  if (size < 0) throw std::runtime_error("DER form of a certificate");
  std::string der(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  OPENSSL_free(data);
  return der;
}

}  // namespace panofetch::testing
