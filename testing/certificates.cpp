/*
 * Builds throwaway X.509 certificates, keys and DH groups in memory with OpenSSL and turns
 * certificates into PEM or DER text. A caller makes keys first, then a certificate from a spec and
 * a key; passing an earlier certificate and its key as issuer chains the new one to it. Fields and
 * extensions go in before signing, because the signature covers them. The checked OpenSSL failures
 * surface as std::runtime_error. The one state shared between calls is the serial number counter.
 */
#include "testing/certificates.h"

#include <openssl/ecdsa.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace panofetch::testing {
namespace {

// `value` uses OpenSSL's config syntax, where a leading "critical," marks the extension critical.
void AddExtension(X509* cert, X509V3_CTX& ctx, int nid, const std::string& value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (extension == nullptr) throw std::runtime_error("extension " + value);
  // The certificate stores its own copy, appended at the end (-1), so the local extension is still
  // freed here.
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
  const unsigned char* data = ASN1_STRING_get0_data(signature);
  // d2i_ECDSA_SIG moves `data` past what it read, hence a local pointer rather than the
  // certificate's own.
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &data, ASN1_STRING_length(signature));
  if (sig == nullptr) throw std::runtime_error("a certificate's signature is not ECDSA");
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig, &r, &s);
  // Bits rounded up to bytes: 256 gives 32, 384 gives 48, 521 gives 66. The size comes from the
  // signer's key, which may be on another curve than the certified key.
  const int size = (EVP_PKEY_get_bits(signer) + 7) / 8;
  // r and s still belong to `sig`, so they are measured before it is freed.
  const bool full = BN_num_bytes(r) == size && BN_num_bytes(s) == size;
  ECDSA_SIG_free(sig);
  return full;
}

}  // namespace

Key NewKey() { return NewKey("P-256"); }

Key NewKey(const std::string& kind) {
  if (!kind.starts_with("RSA-")) {
    Key key(EVP_EC_gen(kind.c_str()), EVP_PKEY_free);
    if (key == nullptr) throw std::runtime_error("an EC key on " + kind);
    return key;
  }
  // "RSA-2048" leaves "2048"; std::stoul throws by itself when no digits follow the dash.
  const unsigned bits = static_cast<unsigned>(std::stoul(kind.substr(4)));
  // OpenSSL's most primes for a key of that size (ossl_rsa_multip_cap).
  const unsigned primes = bits >= 8192 ? 5 : bits >= 4096 ? 3 : 2;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, static_cast<int>(bits)) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_primes(ctx, static_cast<int>(primes)) <= 0 ||
      EVP_PKEY_generate(ctx, &key) <= 0) {
    EVP_PKEY_CTX_free(ctx);
    throw std::runtime_error("an RSA key of " + kind);
  }
  EVP_PKEY_CTX_free(ctx);
  return Key(key, EVP_PKEY_free);
}

// With an issuer, `key` gives only its public half and `issuerKey` must be the issuer's private
// key; without one, `issuerKey` is ignored. The caller keeps ownership of both keys.
Certificate NewCertificate(const CertificateSpec& spec, EVP_PKEY* key, X509* issuer,
                           EVP_PKEY* issuerKey) {
  // Atomic, so certificates made on several threads still get distinct serials within the process.
  static std::atomic<long> serial{1};
  Certificate cert(X509_new(), X509_free);
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), spec.validFromDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), spec.validToDays * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (!spec.commonName.empty()) {
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1,
                               -1, 0);
  }
  // Has to follow the common name: a self-signed certificate copies its finished subject as
  // issuer.
  X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  AddExtension(cert.get(), ctx, NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "CA:FALSE");
  // "hash" is computed from the public key of the context's subject, so the key must already be
  // set.
  AddExtension(cert.get(), ctx, NID_subject_key_identifier, "hash");
  if (spec.ca) AddExtension(cert.get(), ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  if (!spec.ca) AddExtension(cert.get(), ctx, NID_ext_key_usage, "serverAuth");
  if (!spec.altNames.empty()) {
    AddExtension(cert.get(), ctx, NID_subject_alt_name,
                 (spec.criticalAltNames ? "critical," : "") + spec.altNames);
  }
  std::string access;
  if (!spec.caIssuersUrl.empty()) access = "caIssuers;URI:" + spec.caIssuersUrl;
  if (!spec.ocspUrl.empty()) {
    // Both addresses share one extension as a comma-separated list, such as
    // "caIssuers;URI:A,OCSP;URI:B".
    if (!access.empty()) access += ',';
    access += "OCSP;URI:";
    access += spec.ocspUrl;
  }
  if (!access.empty()) AddExtension(cert.get(), ctx, NID_info_access, access);
  if (!spec.crlUrl.empty()) {
    AddExtension(cert.get(), ctx, NID_crl_distribution_points, "URI:" + spec.crlUrl);
  }
  // An ECDSA one signed again until Wine can verify it too: every signature
  // is a new one.
  EVP_PKEY* signer = issuer != nullptr ? issuerKey : key;
  const EVP_MD* digest = EVP_get_digestbyname(spec.digest.c_str());
  if (digest == nullptr) throw std::runtime_error("no digest " + spec.digest);
  const bool ecdsa = EVP_PKEY_get_base_id(signer) == EVP_PKEY_EC;
  // An RSA signer goes round once. On P-256 a repeat is rare, but on P-521 the top byte holds a
  // single bit, so about three signatures in four are redone.
  do {
    if (X509_sign(cert.get(), signer, digest) <= 0) {
      throw std::runtime_error("signing a certificate with " + spec.digest);
    }
  } while (ecdsa && !FullLengthSignature(cert.get(), signer));
  return cert;
}

// The caller owns the result and must free it or hand it to a call that takes ownership.
EVP_PKEY* NewDhParameters(const std::string& group) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
  EVP_PKEY* parameters = nullptr;
  if (ctx == nullptr || EVP_PKEY_paramgen_init(ctx) <= 0 ||
      EVP_PKEY_CTX_set_group_name(ctx, group.c_str()) <= 0 ||
      EVP_PKEY_paramgen(ctx, &parameters) <= 0) {
    EVP_PKEY_CTX_free(ctx);
    throw std::runtime_error("the DH group " + group);
  }
  EVP_PKEY_CTX_free(ctx);
  return parameters;
}

std::string CertificatePem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // `data` points into the BIO's own buffer, so the text is copied out before BIO_free.
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

std::string CertificateDer(X509* cert) {
  unsigned char* data = nullptr;
  // Given a null `data`, i2d_X509 allocates the buffer itself, which is why OPENSSL_free releases
  // it below.
  const int size = i2d_X509(cert, &data);
  if (size < 0) throw std::runtime_error("DER form of a certificate");
  std::string der(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  OPENSSL_free(data);
  return der;
}

}  // namespace panofetch::testing
