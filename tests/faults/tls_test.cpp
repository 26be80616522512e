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
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "net/http.h"
#include "sample_service.h"
#include "testing/certificates.h"
#include "testing/environment.h"
#include "testing/http_server.h"
#include "testing/run_program.h"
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

// libcurl's words for a handshake that OpenSSL broke off, which name
// OpenSSL's version: "OpenSSL/3.0.19: error:...".
std::string OpenSslFailure(const std::string& error) {
  return "OpenSSL/" + std::to_string(OPENSSL_version_major()) + "." +
         std::to_string(OPENSSL_version_minor()) + "." + std::to_string(OPENSSL_version_patch()) +
         ": " + error;
}

// The sample front for a test, with its CA in a file for HttpOptions::caFile.
struct Front {
  sample::SampleService service{64};
  testing::HttpServer server{[this](const testing::HttpRequest& r) { return service.Handle(r); }};
  sample::TlsFront front{server.port()};
  testing::TempDir dir;
  std::string caFile = (dir.path() / "ca.pem").string();
  Front() { std::ofstream(caFile) << front.caPem(); }
  std::string Url(const std::string& host) const {
    return host.ends_with(".localhost")
               ? "https://" + host + ":" + std::to_string(front.port()) + "/view/sample.html"
               : "https://" + host + "/view/sample.html";
  }
};

// A handshake of `ctx`'s with the front on `port` for `host`: empty when it
// was made, else OpenSSL's error.
std::string Handshake(SSL_CTX* ctx, int port, const std::string& host) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "no connection";
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  SSL_set_tlsext_host_name(ssl, host.c_str());
  std::string error;
  if (SSL_connect(ssl) != 1) {
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    error = text[0] != '\0' ? text : "handshake failed";
  }
  SSL_free(ssl);
  ::close(fd);
  ERR_clear_error();
  return error;
}

// Every certificate and server of the sample front's, straight to it and
// through its tunnel: the servers on which the Windows build's own check is
// shown under Wine (the Windows TLS lane), refused or accepted here as
// OpenSSL and the program's rules judge them, with the same words where the
// program's rules speak. A row that fails here may also say that the front
// no longer serves what its name says, e.g. that "unknown-root" sends no root.
void ExpectTheFrontsServersJudged() {
  const Front f;
  HttpOptions options;
  options.caFile = f.caFile;
  const std::string proxy = "http://127.0.0.1:" + std::to_string(f.front.port());

  const struct {
    const char* label;
    std::string cause;  // empty: accepted; "{host}" stands for the host asked for
  } cases[] = {
      {"trusted", ""},
      {"self-signed", "SSL certificate problem: self-signed certificate"},
      {"unknown-issuer", "SSL certificate problem: unable to get local issuer certificate"},
      {"unknown-root", "SSL certificate problem: self-signed certificate in certificate chain"},
      {"expired", "SSL certificate problem: certificate has expired"},
      {"wrong-name",
       "SSL: no alternative certificate subject name matches target host name '{host}'"},
      {"intermediate", ""},
      // OpenSSL fetches no issuer from the address a certificate names ...
      {"aia", "SSL certificate problem: unable to get local issuer certificate"},
      {"aia-silent", "SSL certificate problem: unable to get local issuer certificate"},
      // ... and checks no revocation, so it never waits on the silent port.
      {"revocation-silent", ""},
      {"tls13-only", ""},
      {"tls12-ecdhe-rsa-gcm", ""},
      {"tls10-tls11", OpenSslFailure("error:0A00042E:SSL routines::tlsv1 alert protocol version")},
      {"tls12-ecdhe-ecdsa-gcm", ""},
      {"tls12-ecdhe-ecdsa-chacha20", ""},
      {"tls12-ecdhe-ecdsa-cbc", ""},
      {"tls12-ecdhe-rsa-chacha20", ""},
      {"tls12-ecdhe-rsa-cbc", ""},
      {"tls12-rsa-kx", ""},
      {"rsa-4096", ""},
      {"rsa-8192", ""},
      {"p-384", ""},
      {"sha384", ""},
      {"sha512", ""},
      {"many-names", ""},
      {"empty-subject", ""},
      {"md5", "the server's certificate is signed with MD5, too weak a signature"},
      {"sha1", "the server's certificate is signed with SHA-1, too weak a signature"},
      {"sha1-intermediate",
       "the certificate \"CN=panofetch sample intermediate CA for sha1-intermediate\" in the "
       "server's chain is signed with SHA-1, too weak a signature"},
      {"rsa-1024",
       "the server's certificate has a 1024-bit RSA key, too short a key (at least 2048 bits)"},
      {"rsa-512",
       "the server's certificate has a 512-bit RSA key, too short a key (at least 2048 bits)"},
      {"cn-only",
       "the server's certificate names no host in a subjectAltName, and its Common Name does "
       "not count"},
      {"cn-not-san",
       "SSL: no alternative certificate subject name matches target host name '{host}'"},
  };
  for (const auto& c : cases) {
    for (const std::string domain : {".localhost", ".pano.example"}) {
      const std::string host = c.label + domain;
      SCOPED_TRACE(host);
      const std::string url = f.Url(host);
      const testing::ScopedEnvironment environment(
          "HTTPS_PROXY", domain == ".localhost" ? std::nullopt : std::optional<std::string>(proxy));
      auto http = NewHttpClient(options);
      const Result<HttpResponse> got = http->Get(url);
      if (c.cause.empty()) {
        EXPECT_TRUE(got.error.ok()) << got.error.message();
        EXPECT_EQ(got.value.status, 404);  // the service knows no such host
        continue;
      }
      std::string cause = c.cause;
      if (const std::size_t at = cause.find("{host}"); at != std::string::npos) {
        cause.replace(at, 6, host);
      }
      EXPECT_EQ(got.error.message(), "Get \"" + url + "\": " + cause);
    }
  }
}

TEST(TlsTest, TheSampleFrontsServersAreJudgedAlikeStraightAndThroughItsTunnel) {
  ExpectTheFrontsServersJudged();
}

// Servers of DHE alone, in a group too small and in one large enough: the
// program offers no DHE, neither as a TLS 1.2 suite nor as a TLS 1.3 group,
// and libcurl reports the server's refusal. OpenSSL's own client, told to
// take anything, reaches them; where the system's OpenSSL serves no DHE
// at all (one built or patched without it), there is nothing to show.
TEST(TlsTest, ServersOfDheAloneAreNotReached) {
  const Front f;
  SSL_CTX* anything = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_security_level(anything, 0);
  const bool served = SSL_CTX_set_cipher_list(anything, "ALL:@SECLEVEL=0") == 1 &&
                      SSL_CTX_set1_groups_list(anything, "ffdhe2048:X25519") == 1 &&
                      Handshake(anything, f.front.port(), "dhe-1024.localhost").empty();
  SSL_CTX_free(anything);
  if (!served) GTEST_SKIP() << "the system's OpenSSL serves no DHE";
  HttpOptions options;
  options.caFile = f.caFile;
  const std::string refused =
      OpenSslFailure("error:0A000410:SSL routines::sslv3 alert handshake failure");
  for (const std::string host :
       {"dhe-1024.localhost", "dhe-2048.localhost", "tls13-ffdhe.localhost"}) {
    SCOPED_TRACE(host);
    const std::string url = f.Url(host);
    const testing::ScopedEnvironment environment("HTTPS_PROXY", std::nullopt);
    const Result<HttpResponse> got = NewHttpClient(options)->Get(url);
    EXPECT_EQ(got.error.message(), "Get \"" + url + "\": " + refused);
  }
}

// The whole matrix again, in a process of its own (this test's program,
// run again for this test alone) that starts with an OpenSSL configuration
// that would let any client of it take DHE, SHA-1 and short keys, and with
// SSLKEYLOGFILE naming a file: OpenSSL's own clients there follow the
// configuration, which the system's OpenSSL reads when libcurl starts it;
// the program's do not, and no TLS secret lands in the file, which is never
// made. The variable is still there for the programs that the run starts.
TEST(TlsTest, APlantedConfigurationAndAKeyLogFileChangeNothing) {
  if (std::getenv("PANOFETCH_TLS_TEST_PLANTED") == nullptr) {
    testing::TempDir dir;
    const std::filesystem::path config = dir.path() / "openssl.cnf";
    const std::filesystem::path keyLog = dir.path() / "keys.log";
    std::ofstream(config) << "openssl_conf = openssl_init\n"
                             "[openssl_init]\n"
                             "ssl_conf = ssl_configuration\n"
                             "[ssl_configuration]\n"
                             "system_default = weak\n"
                             "[weak]\n"
                             "MinProtocol = TLSv1\n"
                             "CipherString = DEFAULT:@SECLEVEL=0\n"
                             "Groups = ffdhe2048:X25519\n"
                             "Options = UnsafeLegacyRenegotiation\n";
    testing::ProgramSpec child;
    child.program = std::filesystem::read_symlink("/proc/self/exe");
    child.args = {"--gtest_filter=TlsTest.APlantedConfigurationAndAKeyLogFileChangeNothing"};
    child.env = {{"PANOFETCH_TLS_TEST_PLANTED", "1"},
                 {"OPENSSL_CONF", config.string()},
                 {"SSLKEYLOGFILE", keyLog.string()}};
    child.timeout = std::chrono::seconds(120);
    const testing::ProgramRun run = testing::RunProgram(child);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out << run.err;
    EXPECT_FALSE(std::filesystem::exists(keyLog));
    return;
  }
  // OpenSSL's own client follows the configuration: at its security level 0
  // it takes the certificate signed with SHA-1 that the program refuses.
  const Front f;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  EXPECT_EQ(SSL_CTX_get_security_level(ctx), 0);
  SSL_CTX_load_verify_file(ctx, f.caFile.c_str());
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  EXPECT_EQ(Handshake(ctx, f.front.port(), "sha1.localhost"), "");
  SSL_CTX_free(ctx);

  ExpectTheFrontsServersJudged();
  EXPECT_NE(std::getenv("SSLKEYLOGFILE"), nullptr);
}

// The front as an https proxy, by the host of one of its cases: checked in
// the handshake with it by the same rules, in words that say it is the
// proxy's certificate; through a trusted one, the server inside the tunnel
// is checked on its own, a forged one refused.
TEST(TlsTest, AnHttpsProxyIsJudgedByTheSameRulesAndTheServerBehindItToo) {
  const Front f;
  HttpOptions options;
  options.caFile = f.caFile;
  const struct {
    const char* proxy;  // the front, by a case's host
    const char* host;   // of the address, through the proxy
    const char* cause;  // nullptr: accepted
  } cases[] = {
      {"trusted", "viewer.pano.example", nullptr},
      {"trusted", "self-signed.pano.example", "SSL certificate problem: self-signed certificate"},
      {"trusted", "unknown-issuer.pano.example",
       "SSL certificate problem: unable to get local issuer certificate"},
      {"trusted", "sha1.pano.example",
       "the server's certificate is signed with SHA-1, too weak a signature"},
      {"self-signed", "viewer.pano.example", "SSL certificate problem: self-signed certificate"},
      {"sha1", "viewer.pano.example",
       "the proxy's certificate is signed with SHA-1, too weak a signature"},
      {"rsa-1024", "viewer.pano.example",
       "the proxy's certificate has a 1024-bit RSA key, too short a key (at least 2048 bits)"},
      {"cn-only", "viewer.pano.example",
       "the proxy's certificate names no host in a subjectAltName, and its Common Name does not "
       "count"},
  };
  for (const auto& c : cases) {
    const std::string proxy =
        std::string("https://") + c.proxy + ".localhost:" + std::to_string(f.front.port());
    const std::string url = f.Url(c.host);
    SCOPED_TRACE(proxy + " for " + url);
    const testing::ScopedEnvironment environment("HTTPS_PROXY", proxy);
    auto http = NewHttpClient(options);
    const Result<HttpResponse> got = http->Get(url);
    if (c.cause == nullptr) {
      EXPECT_TRUE(got.error.ok()) << got.error.message();
      EXPECT_EQ(got.value.body, f.service.page());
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
