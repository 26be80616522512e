// Certificate checks of the HTTP client against a local HTTPS server: a
// self-signed certificate, an expired one and one for another host name are
// refused; one signed by a CA that the client trusts is accepted. The test CA
// is trusted through HttpOptions::caFile, which the shipped program never
// sets; the certificates are made fresh for each run.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/http.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key NewKey() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

void AddExtension(X509* cert, X509V3_CTX& ctx, int nid, const std::string& value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (extension == nullptr) throw std::runtime_error("extension " + value);
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

struct CertificateSpec {
  std::string commonName;
  std::string altName;      // "IP:127.0.0.1", "DNS:other.example"; empty for a CA
  long validFromDays = -1;  // relative to now
  long validToDays = 30;
  bool ca = false;
};

// A certificate for `key`, signed by `issuer` (self-signed when null).
Certificate NewCertificate(const CertificateSpec& spec, EVP_PKEY* key, X509* issuer,
                           EVP_PKEY* issuerKey) {
  static std::atomic<long> serial{1};
  Certificate cert(X509_new(), X509_free);
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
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
  AddExtension(cert.get(), ctx, NID_subject_key_identifier, "hash");
  if (spec.ca) AddExtension(cert.get(), ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  if (!spec.altName.empty()) AddExtension(cert.get(), ctx, NID_subject_alt_name, spec.altName);
  X509_sign(cert.get(), issuer != nullptr ? issuerKey : key, EVP_sha256());
  return cert;
}

void WritePem(const std::string& path, X509* cert) {
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  PEM_write_X509(file, cert);
  std::fclose(file);
}

// An HTTPS server on 127.0.0.1 that answers every request with "secret face"
// and closes. Connections are served one at a time; a handshake the client
// breaks off just ends that connection.
class TlsServer {
 public:
  TlsServer(X509* cert, EVP_PKEY* key) : ctx_(SSL_CTX_new(TLS_server_method())) {
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 8) != 0) {
      throw std::runtime_error("bind/listen on loopback");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~TlsServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(ctx_);
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/face.jpg"; }

 private:
  void Loop() {
    for (;;) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;   // the listener was shut down
      timeval limit{5, 0};  // a client that goes quiet cannot hold the server
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) Answer(ssl);
      SSL_free(ssl);
      ::close(fd);
      ERR_clear_error();
    }
  }

  static void Answer(SSL* ssl) {
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) return;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\nsecret face";
    SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
    SSL_shutdown(ssl);
  }

  SSL_CTX* ctx_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(TlsTest, OnlyAValidCertificateForTheHostIsAccepted) {
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) unsetenv(name);
  testing::TempDir dir;
  const Key caKey = NewKey();
  const Certificate ca =
      NewCertificate({"panofetch test CA", "", -1, 30, true}, caKey.get(), nullptr, nullptr);
  const std::string caFile = (dir.path() / "ca.pem").string();
  WritePem(caFile, ca.get());

  const struct {
    const char* name;
    CertificateSpec spec;
    bool signedByCa;
    const char* cause;  // a part of the refusal, or nullptr when accepted
  } cases[] = {
      {"self-signed", {"127.0.0.1", "IP:127.0.0.1"}, false, "self-signed"},
      {"expired", {"127.0.0.1", "IP:127.0.0.1", -30, -1}, true, "expired"},
      {"for another host", {"other.example", "DNS:other.example"}, true, "127.0.0.1"},
      {"valid, from the trusted CA", {"127.0.0.1", "IP:127.0.0.1"}, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Key key = NewKey();
    const Certificate cert = c.signedByCa ? NewCertificate(c.spec, key.get(), ca.get(), caKey.get())
                                          : NewCertificate(c.spec, key.get(), nullptr, nullptr);
    TlsServer server(cert.get(), key.get());
    HttpOptions options;
    options.caFile = caFile;
    auto http = NewHttpClient(options);
    const Result<HttpResponse> got = http->Get(server.Url());
    if (c.cause == nullptr) {
      ASSERT_TRUE(got.error.ok()) << got.error.message();
      EXPECT_EQ(got.value.body, "secret face");
      continue;
    }
    ASSERT_TRUE(got.error.failed());
    const std::string& message = got.error.message();
    EXPECT_EQ(message.rfind("Get \"" + server.Url() + "\": ", 0), 0u) << message;
    EXPECT_NE(message.find(c.cause), std::string::npos) << message;
  }
}

TEST(TlsTest, TheShippedDefaultsTrustOnlyTheSystemStore) {
  // Without the test hook the test CA means nothing: its certificate is
  // refused like any unknown issuer.
  const Key caKey = NewKey();
  const Certificate ca =
      NewCertificate({"panofetch test CA", "", -1, 30, true}, caKey.get(), nullptr, nullptr);
  const Key key = NewKey();
  const Certificate cert =
      NewCertificate({"127.0.0.1", "IP:127.0.0.1"}, key.get(), ca.get(), caKey.get());
  TlsServer server(cert.get(), key.get());
  EXPECT_TRUE(HttpOptions{}.caFile.empty());
  auto http = NewHttpClient();
  const Result<HttpResponse> got = http->Get(server.Url());
  ASSERT_TRUE(got.error.failed());
  EXPECT_NE(got.error.message().find("certificate"), std::string::npos) << got.error.message();
}

}  // namespace
}  // namespace panofetch
