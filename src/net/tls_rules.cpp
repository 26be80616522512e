#include "net/tls_rules.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <algorithm>

namespace panofetch::tls {
namespace {

// TLS 1.2: ECDHE with AES-GCM, ChaCha20-Poly1305, then AES-CBC (and AES-CCM),
// then plain RSA key exchange with AES, for old servers; nothing else. The
// exclusions keep anonymous, unauthenticated and pre-shared-key suites out
// whatever OpenSSL's names would take in, and AES-CCM with its short tag.
constexpr char kTls12Suites[] =
    "ECDHE+AESGCM:ECDHE+CHACHA20:ECDHE+AES:kRSA+AESGCM:kRSA+AES"
    ":!aNULL:!eNULL:!kDHE:!PSK:!SRP:!DSS:!AESCCM8";
constexpr char kTls13Suites[] =
    "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";
// Elliptic curves alone: a TLS 1.3 client offers no finite-field group. A
// library without X25519 (a FIPS provider) takes the NIST curves alone.
constexpr const char* kGroups[] = {"X25519:P-256:P-384:P-521", "P-256:P-384:P-521"};
constexpr int kSecurityLevel = 2;

// The proxy's context is told its highest version, the server's is left at
// "the library's highest": the same protocols, but libcurl says nothing else
// to the context function of whose context it made.
constexpr long kServerVersions = CURL_SSLVERSION_TLSv1_2;
constexpr long kProxyVersions =
    static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3);

// How a chain's weak point is named: the server's or proxy's own
// certificate, or another by its subject.
std::string Which(const std::vector<X509*>& chain, std::size_t i, Party party) {
  if (i == 0) return Whose(party) + " certificate";
  BIO* bio = BIO_new(BIO_s_mem());
  X509_NAME_print_ex(bio, X509_get_subject_name(chain[i]), 0,
                     XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string subject(data, static_cast<std::size_t>(std::max(size, 0L)));
  BIO_free(bio);
  return "the certificate " + Quoted(subject) + " in " + Whose(party) + " chain";
}

// The name of the digest of `certificate`'s signature when it is too weak:
// MD2, MD4, MD5 or SHA-1; empty for any other.
std::string WeakDigest(X509* certificate) {
  int digest = NID_undef;
  int key = NID_undef;
  if (OBJ_find_sigid_algs(X509_get_signature_nid(certificate), &digest, &key) &&
      digest == NID_undef) {
    // RSA-PSS names its digest in its parameters.
    X509_get_signature_info(certificate, &digest, nullptr, nullptr, nullptr);
  }
  switch (digest) {
    case NID_md2:
      return "MD2";
    case NID_md4:
      return "MD4";
    case NID_md5:
      return "MD5";
    case NID_sha1:
      return "SHA-1";
    default:
      return "";
  }
}

// What is too short in `certificate`'s key: "a 1024-bit RSA key, too short a
// key (at least 2048 bits)"; empty when nothing is.
std::string ShortKey(X509* certificate) {
  const EVP_PKEY* key = X509_get0_pubkey(certificate);
  if (key == nullptr) return "";
  const int bits = EVP_PKEY_get_bits(key);
  const int type = EVP_PKEY_get_base_id(key);
  const char* kind = nullptr;
  int least = 0;
  if (type == EVP_PKEY_RSA || type == EVP_PKEY_RSA_PSS) {
    kind = "RSA";
    least = 2048;
  } else if (type == EVP_PKEY_EC) {
    kind = "EC";
    least = 224;
  }
  if (kind == nullptr || bits >= least) return "";
  return "a " + std::to_string(bits) + "-bit " + kind + " key, too short a key (at least " +
         std::to_string(least) + " bits)";
}

}  // namespace

std::string Whose(Party party) { return party == Party::kProxy ? "the proxy's" : "the server's"; }

void SetHandshakeOptions(CURL* handle, curl_ssl_ctx_callback contextFunction, void* contextData) {
  curl_easy_setopt(handle, CURLOPT_SSLVERSION, kServerVersions);
  curl_easy_setopt(handle, CURLOPT_PROXY_SSLVERSION, kProxyVersions);
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, contextFunction);
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, contextData);
}

Party PartyOf(SSL_CTX* ctx) {
  return SSL_CTX_get_max_proto_version(ctx) == TLS1_3_VERSION ? Party::kProxy : Party::kServer;
}

bool ApplyHandshakeRules(SSL_CTX* ctx) {
  if (SSL_CTX_get_min_proto_version(ctx) < TLS1_2_VERSION) {
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  }
  bool grouped = false;
  for (const char* groups : kGroups) {
    if (!grouped) grouped = SSL_CTX_set1_groups_list(ctx, groups) == 1;
  }
  const bool suites = SSL_CTX_set_cipher_list(ctx, kTls12Suites) == 1 &&
                      SSL_CTX_set_ciphersuites(ctx, kTls13Suites) == 1;
  // Last: a cipher string may set the level too ("@SECLEVEL=0").
  SSL_CTX_set_security_level(ctx, std::max(kSecurityLevel, SSL_CTX_get_security_level(ctx)));
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_clear_options(ctx,
                        SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION | SSL_OP_LEGACY_SERVER_CONNECT);
  SSL_CTX_set_keylog_callback(ctx, nullptr);
  return grouped && suites;
}

Error JudgeChainStrength(const std::vector<X509*>& chain, Party party) {
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (i + 1 < chain.size()) {
      if (const std::string digest = WeakDigest(chain[i]); !digest.empty()) {
        return Error::Fail(Which(chain, i, party) + " is signed with " + digest +
                           ", too weak a signature");
      }
    }
    if (const std::string key = ShortKey(chain[i]); !key.empty()) {
      return Error::Fail(Which(chain, i, party) + " has " + key);
    }
  }
  return {};
}

Error JudgeAltNames(X509* certificate, Party party) {
  auto* names = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  bool named = false;
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
    const int type = sk_GENERAL_NAME_value(names, i)->type;
    named = named || type == GEN_DNS || type == GEN_IPADD;
  }
  GENERAL_NAMES_free(names);
  if (named) return {};
  return Error::Fail(Whose(party) +
                     " certificate names no host in a subjectAltName, and its Common Name does "
                     "not count");
}

bool NamesHost(X509* certificate, const std::string& host) {
  // -2: not an IP address.
  const int address = X509_check_ip_asc(certificate, host.c_str(), 0);
  if (address != -2) return address == 1;
  return X509_check_host(certificate, host.data(), host.size(),
                         X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS,
                         nullptr) == 1;
}

}  // namespace panofetch::tls
