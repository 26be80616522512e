// Certificate checks of the HTTP client against a local HTTPS server: a
// self-signed certificate, an expired one and one for another host name are
// refused; one signed by a CA that the client trusts is accepted. The test CA
// is trusted through HttpOptions::caFile, which the shipped program never
// sets; the certificates are made fresh for each run.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/http.h"
#include "sample_service.h"
#include "testing/certificates.h"
#include "testing/environment.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"
#include "tls_front.h"

namespace panofetch {
namespace {

using testing::Certificate;
using testing::CertificateSpec;
using testing::Key;
using testing::NewCertificate;
using testing::NewKey;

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

// The client's way to an https address through a proxy: a CONNECT tunnel,
// with the certificate checked against the host inside it. The sample
// service's HTTPS front plays the proxy and the hosts.
TEST(TlsTest, AnHttpsAddressGoesThroughTheProxysTunnel) {
  const sample::SampleService service(64);
  testing::HttpServer server([&](const testing::HttpRequest& r) { return service.Handle(r); });
  const sample::TlsFront front(server.port());
  testing::TempDir dir;
  const std::string caFile = (dir.path() / "ca.pem").string();
  std::ofstream(caFile) << front.caPem();
  const std::string proxy = "http://127.0.0.1:" + std::to_string(front.port());
  ::setenv("HTTPS_PROXY", proxy.c_str(), 1);
  HttpOptions options;
  options.caFile = caFile;
  auto http = NewHttpClient(options);
  ::unsetenv("HTTPS_PROXY");

  const Result<HttpResponse> page = http->Get("https://viewer.pano.example/view/sample.html");
  ASSERT_TRUE(page.error.ok()) << page.error.message();
  EXPECT_EQ(page.value.body, service.page());
  const Result<HttpResponse> face = http->Get("https://img.pano.example/panos/1001/f/l1_f_1_1.jpg");
  ASSERT_TRUE(face.error.ok()) << face.error.message();
  EXPECT_EQ(face.value.body, service.Face(0, 'f'));
  // The tunnel's certificate names the sample hosts and no other.
  const Result<HttpResponse> other = http->Get("https://other.pano.example/x");
  EXPECT_NE(other.error.message().find("other.pano.example"), std::string::npos)
      << other.error.message();
}

// Every certificate of the sample front's, straight to it and through its
// tunnel: the servers on which the Windows build's own check is shown under
// Wine (the Windows TLS lane), refused or accepted here as OpenSSL judges them.
// A row that fails here says that the front no longer serves what its name
// says, e.g. that "unknown-root" sends no root.
TEST(TlsTest, TheSampleFrontsCertificatesAreJudgedAlikeStraightAndThroughItsTunnel) {
  const sample::SampleService service(64);
  testing::HttpServer server([&](const testing::HttpRequest& r) { return service.Handle(r); });
  const sample::TlsFront front(server.port());
  testing::TempDir dir;
  HttpOptions options;
  options.caFile = (dir.path() / "ca.pem").string();
  std::ofstream(options.caFile) << front.caPem();
  const std::string proxy = "http://127.0.0.1:" + std::to_string(front.port());

  const struct {
    const char* host;   // *.localhost straight to the front, *.pano.example through it
    const char* cause;  // nullptr: accepted
  } cases[] = {
      {"trusted.localhost", nullptr},
      {"trusted.pano.example", nullptr},
      {"self-signed.localhost", "SSL certificate problem: self-signed certificate"},
      {"self-signed.pano.example", "SSL certificate problem: self-signed certificate"},
      {"unknown-issuer.localhost",
       "SSL certificate problem: unable to get local issuer certificate"},
      {"unknown-issuer.pano.example",
       "SSL certificate problem: unable to get local issuer certificate"},
      {"unknown-root.localhost",
       "SSL certificate problem: self-signed certificate in certificate chain"},
      {"unknown-root.pano.example",
       "SSL certificate problem: self-signed certificate in certificate chain"},
      {"expired.localhost", "SSL certificate problem: certificate has expired"},
      {"expired.pano.example", "SSL certificate problem: certificate has expired"},
      {"wrong-name.localhost",
       "SSL: no alternative certificate subject name matches target host name "
       "'wrong-name.localhost'"},
      {"wrong-name.pano.example",
       "SSL: no alternative certificate subject name matches target host name "
       "'wrong-name.pano.example'"},
      {"intermediate.localhost", nullptr},
      {"intermediate.pano.example", nullptr},
      // OpenSSL fetches no issuer from the address a certificate names ...
      {"aia.localhost", "SSL certificate problem: unable to get local issuer certificate"},
      {"aia.pano.example", "SSL certificate problem: unable to get local issuer certificate"},
      {"aia-silent.localhost", "SSL certificate problem: unable to get local issuer certificate"},
      {"aia-silent.pano.example",
       "SSL certificate problem: unable to get local issuer certificate"},
      // ... and checks no revocation, so it never waits on the silent port.
      {"revocation-silent.localhost", nullptr},
      {"revocation-silent.pano.example", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string host = c.host;
    const bool straight = host.ends_with(".localhost");
    const std::string url = "https://" + host +
                            (straight ? ":" + std::to_string(front.port()) : "") +
                            "/view/sample.html";
    const testing::ScopedEnvironment environment(
        "HTTPS_PROXY", straight ? std::nullopt : std::optional<std::string>(proxy));
    auto http = NewHttpClient(options);
    const Result<HttpResponse> got = http->Get(url);
    if (c.cause == nullptr) {
      ASSERT_TRUE(got.error.ok()) << got.error.message();
      EXPECT_EQ(got.value.status, 404);  // the service knows no such host
      continue;
    }
    EXPECT_EQ(got.error.message(), "Get \"" + url + "\": " + c.cause);
  }
}

// The issuer that the "aia" case's certificate names but does not send, at
// the address it names: fetched straight, and through the front as proxy (the
// request then names the front itself). Other requests go on to the service.
TEST(TlsTest, TheSampleFrontPublishesTheAiaCasesIssuer) {
  const sample::SampleService service(64);
  testing::HttpServer server([&](const testing::HttpRequest& r) { return service.Handle(r); });
  const sample::TlsFront front(server.port());
  const std::string self = "http://127.0.0.1:" + std::to_string(front.port());
  BIO* caBio = BIO_new_mem_buf(front.caPem().data(), static_cast<int>(front.caPem().size()));
  const Certificate ca(PEM_read_bio_X509(caBio, nullptr, nullptr, nullptr), X509_free);
  BIO_free(caBio);
  ASSERT_NE(ca, nullptr);

  const struct {
    std::string url;
    bool proxied;
    const char* issuer;  // the subject's common name, or nullptr: the service answers
  } cases[] = {
      {self + "/aia/aia.cer", false, "panofetch sample intermediate CA for aia"},
      {self + "/aia/aia.cer", true, "panofetch sample intermediate CA for aia"},
      {self + "/aia/intermediate.cer", false, nullptr},
      {"http://viewer.pano.example/aia/aia.cer", true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + (c.proxied ? " through the front" : " straight"));
    const testing::ScopedEnvironment noProxy("NO_PROXY", std::nullopt);
    const testing::ScopedEnvironment noProxyLower("no_proxy", std::nullopt);
    const testing::ScopedEnvironment proxyLower("http_proxy", std::nullopt);
    const testing::ScopedEnvironment proxy(
        "HTTP_PROXY", c.proxied ? std::optional<std::string>(self) : std::nullopt);
    const std::size_t served = server.Requests().size();
    auto http = NewHttpClient();
    const Result<HttpResponse> got = http->Get(c.url);
    ASSERT_TRUE(got.error.ok()) << got.error.message();
    if (c.issuer == nullptr) {
      EXPECT_EQ(got.value.status, 404);
      EXPECT_EQ(server.Requests().size(), served + 1);
      continue;
    }
    EXPECT_EQ(got.value.status, 200);
    EXPECT_EQ(server.Requests().size(), served);
    const auto* der = reinterpret_cast<const unsigned char*>(got.value.body.data());
    const Certificate issuer(d2i_X509(nullptr, &der, static_cast<long>(got.value.body.size())),
                             X509_free);
    ASSERT_NE(issuer, nullptr);
    EXPECT_EQ(der, reinterpret_cast<const unsigned char*>(got.value.body.data()) +
                       got.value.body.size());  // nothing after the certificate
    char name[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(issuer.get()), NID_commonName, name,
                              sizeof name);
    EXPECT_STREQ(name, c.issuer);
    EXPECT_EQ(X509_verify(issuer.get(), X509_get0_pubkey(ca.get())), 1);  // the CA signed it
  }
}

// The silent port takes a connection and says nothing to a client that waits
// a second for an answer; the front closes it when it goes, without waiting
// for the client.
TEST(TlsTest, TheSampleFrontsSilentPortAcceptsAndNeverAnswers) {
  const sample::SampleService service(64);
  testing::HttpServer server([&](const testing::HttpRequest& r) { return service.Handle(r); });
  auto front = std::make_unique<sample::TlsFront>(server.port());
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(front->silentPort()));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  timeval limit{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const std::string request = "GET /ocsp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  char byte = 0;
  const ssize_t quiet = ::recv(fd, &byte, 1, 0);
  const int quietError = errno;
  EXPECT_EQ(quiet, -1);
  EXPECT_TRUE(quietError == EAGAIN || quietError == EWOULDBLOCK) << quietError;

  front.reset();
  // Closed; with the request unread, the system ends it with a reset.
  const ssize_t end = ::recv(fd, &byte, 1, 0);
  const int endError = errno;
  EXPECT_TRUE(end == 0 || (end == -1 && endError == ECONNRESET)) << end << " " << endError;
  ::close(fd);
}

}  // namespace
}  // namespace panofetch
