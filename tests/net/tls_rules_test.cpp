// The program's own TLS rules, on certificates made here: the strength of a
// verified chain, the names of a server's certificate, and what a TLS
// context offers once a configuration weakened it. The same servers run
// against the real client in tests/faults/tls_test.cpp and, for the Windows
// build, in the Windows TLS lane.
#include "net/tls_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/certificates.h"

namespace panofetch::tls {
namespace {

using testing::Certificate;
using testing::Key;
using testing::NewCertificate;
using testing::NewKey;

// One certificate of a chain: its key, and the digest of its issuer's
// signature on it (its own, for the root).
struct Link {
  std::string key = "P-256";
  std::string digest = "SHA256";
};

// A root, an intermediate where one is given, and the server's certificate,
// each signed by the one above it.
struct Chain {
  std::vector<Key> keys;
  std::vector<Certificate> certificates;  // the root first

  Chain(const Link& root, const std::vector<Link>& below) {
    Add("test root", root, true);
    for (std::size_t i = 0; i < below.size(); ++i) {
      const bool ca = i + 1 < below.size();
      Add(ca ? "test intermediate" : "server.example", below[i], ca);
    }
  }
  void Add(const std::string& name, const Link& link, bool ca) {
    keys.push_back(NewKey(link.key));
    const bool root = certificates.empty();
    certificates.push_back(NewCertificate(
        {.commonName = name, .altNames = ca ? "" : "DNS:" + name, .ca = ca, .digest = link.digest},
        keys.back().get(), root ? nullptr : certificates.back().get(),
        root ? nullptr : keys[keys.size() - 2].get()));
  }
  // The server's first, the root last, as a verified chain stands.
  std::vector<X509*> Verified() const {
    std::vector<X509*> chain;
    for (const Certificate& one : certificates) chain.insert(chain.begin(), one.get());
    return chain;
  }
};

TEST(TlsRulesTest, AChainIsJudgedByItsSignaturesBelowTheRootAndAllItsKeys) {
  const struct {
    const char* name;
    Link root;
    std::vector<Link> below;  // the intermediate, if any, then the server's
    Party party;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"SHA-256 and P-256 throughout", {}, {{}, {}}, Party::kServer, nullptr},
      {"RSA 2048, SHA-384 and SHA-512",
       {"RSA-2048", "SHA512"},
       {{"RSA-2048", "SHA384"}},
       Party::kServer,
       nullptr},
      {"P-224 and P-384", {"P-384"}, {{"P-224"}}, Party::kServer, nullptr},
      {"a root that signs itself with SHA-1", {"P-256", "SHA1"}, {{}, {}}, Party::kServer, nullptr},
      {"a root that signs itself with MD5", {"RSA-2048", "MD5"}, {{}}, Party::kServer, nullptr},
      {"the server's certificate signed with MD5",
       {"RSA-2048"},
       {{"P-256", "MD5"}},
       Party::kServer,
       "the server's certificate is signed with MD5, too weak a signature"},
      {"the server's certificate signed with SHA-1",
       {},
       {{}, {"P-256", "SHA1"}},
       Party::kServer,
       "the server's certificate is signed with SHA-1, too weak a signature"},
      {"an intermediate signed with SHA-1",
       {},
       {{"P-256", "SHA1"}, {}},
       Party::kServer,
       "the certificate \"CN=test intermediate\" in the server's chain is signed with SHA-1, too "
       "weak a signature"},
      {"a proxy's certificate signed with SHA-1",
       {},
       {{"P-256", "SHA1"}},
       Party::kProxy,
       "the proxy's certificate is signed with SHA-1, too weak a signature"},
      {"a 1024-bit RSA key of the server's",
       {},
       {{"RSA-1024"}},
       Party::kServer,
       "the server's certificate has a 1024-bit RSA key, too short a key (at least 2048 bits)"},
      {"a 1024-bit RSA root",
       {"RSA-1024"},
       {{}},
       Party::kServer,
       "the certificate \"CN=test root\" in the server's chain has a 1024-bit RSA key, too short "
       "a key (at least 2048 bits)"},
      {"a P-192 intermediate",
       {},
       {{"P-192"}, {}},
       Party::kServer,
       "the certificate \"CN=test intermediate\" in the server's chain has a 192-bit EC key, "
       "too short a key (at least 224 bits)"},
      {"the server's short key and the intermediate's SHA-1: the server's first",
       {},
       {{"P-256", "SHA1"}, {"RSA-1024"}},
       Party::kServer,
       "the server's certificate has a 1024-bit RSA key, too short a key (at least 2048 bits)"},
      {"the server's SHA-1 and its short key: the signature first",
       {"RSA-2048"},
       {{"RSA-1024", "SHA1"}},
       Party::kProxy,
       "the proxy's certificate is signed with SHA-1, too weak a signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Chain chain(c.root, c.below);
    const Error judged = JudgeChainStrength(chain.Verified(), c.party);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(judged.ok()) << judged.message();
    } else {
      EXPECT_EQ(judged.message(), c.refusal);
    }
  }
}

TEST(TlsRulesTest, OnlyTheSubjectAltNameNamesTheHost) {
  const Key key = NewKey();
  const struct {
    const char* commonName;
    const char* altNames;  // empty: no subjectAltName
    std::vector<std::pair<const char*, bool>> hosts;
  } cases[] = {
      {"c.example",
       "DNS:a.example,DNS:*.b.example,DNS:f*.d.example,IP:127.0.0.1,IP:::1",
       {{"a.example", true},
        {"A.Example", true},
        {"x.b.example", true},
        {"b.example", false},
        {"y.x.b.example", false},
        {"fo.d.example", false},
        {"c.example", false},
        {"127.0.0.1", true},
        {"::1", true},
        {"0:0:0:0:0:0:0:1", true},
        {"127.0.0.2", false}}},
      {"127.0.0.1", "DNS:a.example", {{"127.0.0.1", false}, {"a.example", true}}},
      {"a.example", "", {{"a.example", false}}},
  };
  for (const auto& c : cases) {
    const Certificate certificate = NewCertificate(
        {.commonName = c.commonName, .altNames = c.altNames}, key.get(), nullptr, nullptr);
    for (const auto& [host, named] : c.hosts) {
      EXPECT_EQ(NamesHost(certificate.get(), host), named) << c.altNames << " for " << host;
    }
  }

  const struct {
    const char* altNames;
    Party party;
    const char* refusal;  // nullptr: accepted
  } names[] = {
      {"DNS:a.example", Party::kServer, nullptr},
      {"IP:127.0.0.1", Party::kServer, nullptr},
      {"", Party::kServer,
       "the server's certificate names no host in a subjectAltName, and its Common Name does not "
       "count"},
      {"email:someone@a.example,URI:https://a.example/", Party::kProxy,
       "the proxy's certificate names no host in a subjectAltName, and its Common Name does not "
       "count"},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.altNames);
    const Certificate certificate = NewCertificate(
        {.commonName = "a.example", .altNames = c.altNames}, key.get(), nullptr, nullptr);
    const Error judged = JudgeAltNames(certificate.get(), c.party);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(judged.ok()) << judged.message();
    } else {
      EXPECT_EQ(judged.message(), c.refusal);
    }
  }
}

// A context as a configuration of the weakest kind leaves it: every suite,
// security level 0, TLS 1.0, finite-field groups, a key log, renegotiation
// allowed. What a client of it then offers is the program's (the groups it
// offers show against servers of DHE alone, tests/faults/tls_test.cpp and
// tests/win32/tls_win32_test.cpp).
TEST(TlsRulesTest, TheHandshakeRulesOverrideAWeakenedContext) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_cipher_list(ctx, "ALL:COMPLEMENTOFALL:@SECLEVEL=0");
  SSL_CTX_set_security_level(ctx, 0);
  SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
  SSL_CTX_set1_groups_list(ctx, "ffdhe2048:X25519");
  SSL_CTX_set_keylog_callback(ctx, [](const SSL*, const char*) {});
  SSL_CTX_set_options(ctx, SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION);
  ASSERT_TRUE(ApplyHandshakeRules(ctx));

  EXPECT_EQ(SSL_CTX_get_security_level(ctx), 2);
  EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx), TLS1_2_VERSION);
  EXPECT_EQ(SSL_CTX_get_keylog_callback(ctx), nullptr);
  EXPECT_NE(SSL_CTX_get_options(ctx) & SSL_OP_NO_RENEGOTIATION, 0u);
  EXPECT_EQ(SSL_CTX_get_options(ctx) & SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION, 0u);
  SSL* ssl = SSL_new(ctx);
  std::vector<std::string> offered;
  STACK_OF(SSL_CIPHER)* ciphers = SSL_get1_supported_ciphers(ssl);
  for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
    offered.push_back(SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i)));
  }
  sk_SSL_CIPHER_free(ciphers);
  EXPECT_EQ(offered, (std::vector<std::string>{
                         "TLS_AES_256_GCM_SHA384",
                         "TLS_CHACHA20_POLY1305_SHA256",
                         "TLS_AES_128_GCM_SHA256",
                         "ECDHE-ECDSA-AES256-GCM-SHA384",
                         "ECDHE-RSA-AES256-GCM-SHA384",
                         "ECDHE-ECDSA-AES128-GCM-SHA256",
                         "ECDHE-RSA-AES128-GCM-SHA256",
                         "ECDHE-ECDSA-CHACHA20-POLY1305",
                         "ECDHE-RSA-CHACHA20-POLY1305",
                         "ECDHE-ECDSA-AES256-CCM",
                         "ECDHE-ECDSA-AES128-CCM",
                         "ECDHE-ECDSA-AES256-SHA384",
                         "ECDHE-RSA-AES256-SHA384",
                         "ECDHE-ECDSA-AES128-SHA256",
                         "ECDHE-RSA-AES128-SHA256",
                         "ECDHE-ECDSA-AES256-SHA",
                         "ECDHE-RSA-AES256-SHA",
                         "ECDHE-ECDSA-AES128-SHA",
                         "ECDHE-RSA-AES128-SHA",
                         "AES256-GCM-SHA384",
                         "AES128-GCM-SHA256",
                         "AES256-CCM",
                         "AES128-CCM",
                         "AES256-SHA256",
                         "AES128-SHA256",
                         "AES256-SHA",
                         "AES128-SHA",
                     }));
  SSL_free(ssl);
  SSL_CTX_free(ctx);
}

}  // namespace
}  // namespace panofetch::tls
