// The Windows server check with OpenSSL making the handshakes: the
// certificates that CryptoAPI gets from OpenSSL on a fresh and on a resumed
// session, a refusal that holds on a resumed session through libcurl, the
// check of an https proxy in its handshake, with and without a verdict,
// servers of DHE alone, which the sample front cannot always serve, and
// OpenSSL's built-in folders.
// The certificate cases themselves run against the sample service's TLS
// front in the Windows TLS lane, with the shipped program and a CA in the
// prefix's Root store; these servers' CAs are trusted nowhere.
#include <gtest/gtest.h>

#include "net/tls_check_win32.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/http.h"
#include "testing/certificates.h"
#include "testing/environment.h"
#include "testing/socket.h"

namespace panofetch {
namespace {

using testing::Certificate;
using testing::Key;
using testing::NewCertificate;
using testing::NewKey;

// A root, an intermediate that it signs, and a server certificate for
// "server.localhost" that the intermediate signs.
struct Chain {
  Key rootKey = NewKey();
  Certificate root =
      NewCertificate({.commonName = "test root", .ca = true}, rootKey.get(), nullptr, nullptr);
  Key intermediateKey = NewKey();
  Certificate intermediate = NewCertificate({.commonName = "test intermediate", .ca = true},
                                            intermediateKey.get(), root.get(), rootKey.get());
  Key serverKey = NewKey();
  Certificate server =
      NewCertificate({.commonName = "server.localhost", .altNames = "DNS:server.localhost"},
                     serverKey.get(), intermediate.get(), intermediateKey.get());
};

// A server end that speaks `version` alone and sends the server certificate
// with the certificates `sent` after it.
SSL_CTX* NewServerContext(const Chain& chain, int version, const std::vector<X509*>& sent) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_set_min_proto_version(ctx, version);
  SSL_CTX_set_max_proto_version(ctx, version);
  SSL_CTX_use_certificate(ctx, chain.server.get());
  SSL_CTX_use_PrivateKey(ctx, chain.serverKey.get());
  for (X509* one : sent) SSL_CTX_add1_chain_cert(ctx, one);
  return ctx;
}

// The common names of what CryptoAPI holds of a peer: the certificate, then
// every one in its store, in order of name.
std::vector<std::string> Names(const win32::CertificatePtr& certificate) {
  const auto nameOf = [](PCCERT_CONTEXT one) {
    char name[256] = "";
    ::CertGetNameStringA(one, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, sizeof name);
    return std::string(name);
  };
  std::vector<std::string> names;
  if (certificate == nullptr) return names;
  names.push_back(nameOf(certificate.get()));
  std::vector<std::string> stored;
  PCCERT_CONTEXT one = nullptr;
  while ((one = ::CertEnumCertificatesInStore(certificate->hCertStore, one)) != nullptr) {
    stored.push_back(nameOf(one));
  }
  std::sort(stored.begin(), stored.end());
  names.insert(names.end(), stored.begin(), stored.end());
  return names;
}

// Both ends of one handshake in memory; the client resumes `session` where
// there is one. Null ends when the handshake failed.
struct Ends {
  SSL* client = nullptr;
  SSL* server = nullptr;
  ~Ends() {
    SSL_free(client);
    SSL_free(server);
  }
};

bool Handshake(SSL_CTX* clientCtx, SSL_CTX* serverCtx, SSL_SESSION* session, Ends& ends) {
  ends.client = SSL_new(clientCtx);
  ends.server = SSL_new(serverCtx);
  BIO* clientBio = nullptr;
  BIO* serverBio = nullptr;
  BIO_new_bio_pair(&clientBio, 0, &serverBio, 0);
  SSL_set_bio(ends.client, clientBio, clientBio);
  SSL_set_bio(ends.server, serverBio, serverBio);
  SSL_set_tlsext_host_name(ends.client, "server.localhost");
  if (session != nullptr) SSL_set_session(ends.client, session);
  SSL_set_connect_state(ends.client);
  SSL_set_accept_state(ends.server);
  for (int round = 0; round < 20; ++round) {
    const int client = SSL_do_handshake(ends.client);
    const int server = SSL_do_handshake(ends.server);
    if (client == 1 && server == 1) {
      // A TLS 1.3 server's session tickets come after the handshake; the
      // client takes them in as it reads.
      char byte = 0;
      SSL_read(ends.client, &byte, 1);
      return true;
    }
    const auto stuck = [](SSL* ssl, int result) {
      const int error = SSL_get_error(ssl, result);
      return result != 1 && error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
    };
    if (stuck(ends.client, client) || stuck(ends.server, server)) break;
  }
  ERR_clear_error();
  return false;
}

TEST(PeerCertificateTest, HoldsWhatTheServerSentOnAFreshAndOnAResumedSession) {
  const Chain chain;
  const struct {
    const char* name;
    int version;
    std::vector<X509*> sent;
    std::vector<std::string> names;  // the server's, then those in the store
  } cases[] = {
      {"TLS 1.2, an intermediate sent",
       TLS1_2_VERSION,
       {chain.intermediate.get()},
       {"server.localhost", "server.localhost", "test intermediate"}},
      {"TLS 1.3, an intermediate sent",
       TLS1_3_VERSION,
       {chain.intermediate.get()},
       {"server.localhost", "server.localhost", "test intermediate"}},
      {"TLS 1.3, the intermediate and the root sent",
       TLS1_3_VERSION,
       {chain.intermediate.get(), chain.root.get()},
       {"server.localhost", "server.localhost", "test intermediate", "test root"}},
      {"TLS 1.2, nothing sent but the server's own",
       TLS1_2_VERSION,
       {},
       {"server.localhost", "server.localhost"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SSL_CTX* serverCtx = NewServerContext(chain, c.version, c.sent);
    SSL_CTX* clientCtx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_session_cache_mode(clientCtx, SSL_SESS_CACHE_CLIENT);
    {
      Ends fresh;
      ASSERT_TRUE(Handshake(clientCtx, serverCtx, nullptr, fresh));
      EXPECT_FALSE(SSL_session_reused(fresh.client));
      EXPECT_EQ(Names(win32::PeerCertificate(fresh.client)), c.names);

      SSL_SESSION* session = SSL_get1_session(fresh.client);
      ASSERT_TRUE(SSL_SESSION_is_resumable(session));
      Ends resumed;
      ASSERT_TRUE(Handshake(clientCtx, serverCtx, session, resumed));
      SSL_SESSION_free(session);
      // No certificate comes in a resumed handshake: OpenSSL keeps what the
      // server sent in the session.
      EXPECT_TRUE(SSL_session_reused(resumed.client));
      EXPECT_EQ(Names(win32::PeerCertificate(resumed.client)), c.names);
    }
    SSL_CTX_free(clientCtx);
    SSL_CTX_free(serverCtx);
  }
  EXPECT_EQ(win32::PeerCertificate(nullptr), nullptr);
}

// An HTTPS server on 127.0.0.1 for a given number of connections, each of
// which gets a short answer to its request and is closed; it notes whether
// each handshake resumed a session. A client that leaves before its request
// just ends its connection.
class TlsServer {
 public:
  TlsServer(SSL_CTX* ctx, int connections) : ctx_(ctx) {
    listener_ = testing::ListenOnLoopback(port_);
    thread_ = std::thread([this, connections] {
      for (int i = 0; i < connections; ++i) {
        if (!testing::WaitReadable(listener_, std::chrono::seconds(30))) return;
        Serve(testing::Accept(listener_));
      }
    });
  }
  ~TlsServer() {
    testing::Close(listener_);
    thread_.join();
    SSL_CTX_free(ctx_);
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int port() const { return port_; }
  std::vector<bool> Resumed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return resumed_;
  }

 private:
  void Serve(testing::Socket connection) {
    if (connection == testing::kNoSocket) return;
    // Blocking, but never for long.
    u_long blocking = 0;
    ::ioctlsocket(static_cast<SOCKET>(connection), FIONBIO, &blocking);
    const DWORD limit = 10000;
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
      ::setsockopt(static_cast<SOCKET>(connection), SOL_SOCKET, option,
                   reinterpret_cast<const char*>(&limit), sizeof limit);
    }
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, static_cast<int>(connection));
    if (SSL_accept(ssl) == 1) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        resumed_.push_back(SSL_session_reused(ssl) == 1);
      }
      std::string head;
      char buffer[4096];
      int n = 0;
      while (head.find("\r\n\r\n") == std::string::npos &&
             (n = SSL_read(ssl, buffer, sizeof buffer)) > 0) {
        head.append(buffer, static_cast<std::size_t>(n));
      }
      if (n > 0) {
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
    testing::Close(connection);
  }

  SSL_CTX* ctx_;
  testing::Socket listener_ = testing::kNoSocket;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<bool> resumed_;
  std::thread thread_;
};

// A server whose chain ends in a root that no store trusts, and that sends
// that root: the refusal names the untrusted root only where the whole chain
// reached CryptoAPI, and a server certificate alone would leave the chain
// short of it ("could not be built"). libcurl keeps the TLS 1.2 session of
// the refused connection, so the second request resumes it.
TEST(ServerCheckTest, ARefusalHoldsOnAResumedSession) {
  const Chain chain;
  TlsServer server(
      NewServerContext(chain, TLS1_2_VERSION, {chain.intermediate.get(), chain.root.get()}), 2);
  const std::string url = "https://server.localhost:" + std::to_string(server.port()) + "/x";
  auto http = NewHttpClient();
  for (int request = 1; request <= 2; ++request) {
    SCOPED_TRACE(request);
    const Result<HttpResponse> got = http->Get(url);
    EXPECT_EQ(got.error.message(),
              "Get \"" + url +
                  "\": A certificate chain processed, but terminated in a root certificate which "
                  "is not trusted by the trust provider");
  }
  EXPECT_EQ(server.Resumed(), (std::vector<bool>{false, true}));
}

// An https proxy is judged in the handshake with it, against the Windows
// store and for its own host: one whose root nobody trusts is refused before
// any request goes to it, in OpenSSL's words for the verdict, for an http and
// for an https address.
TEST(ProxyCheckTest, AnHttpsProxyIsJudgedAgainstTheWindowsStore) {
  const Chain chain;
  TlsServer proxy(
      NewServerContext(chain, TLS1_3_VERSION, {chain.intermediate.get(), chain.root.get()}), 2);
  const testing::ScopedEnvironment http("HTTP_PROXY",
                                        "https://server.localhost:" + std::to_string(proxy.port()));
  const testing::ScopedEnvironment https(
      "HTTPS_PROXY", "https://server.localhost:" + std::to_string(proxy.port()));
  const testing::ScopedEnvironment none("NO_PROXY", std::nullopt);
  auto client = NewHttpClient();
  for (const std::string url : {"http://viewer.pano.example/x", "https://viewer.pano.example/x"}) {
    SCOPED_TRACE(url);
    const Result<HttpResponse> got = client->Get(url);
    EXPECT_EQ(got.error.message(),
              "Get \"" + url + "\": SSL certificate problem: certificate not trusted");
  }
  EXPECT_EQ(proxy.Resumed(), (std::vector<bool>{}));
}

// libcurl's words for a handshake that OpenSSL broke off, which name the
// version of the OpenSSL built in: "OpenSSL/3.0.22: error:...".
std::string OpenSslFailure(const std::string& error) {
  return "OpenSSL/" + std::to_string(OPENSSL_version_major()) + "." +
         std::to_string(OPENSSL_version_minor()) + "." + std::to_string(OPENSSL_version_patch()) +
         ": " + error;
}

// Servers of DHE alone: TLS 1.2 with a DHE suite alone, in a 1024-bit group
// and in one large enough, and TLS 1.3 with a finite-field group alone. The
// program offers no DHE and reaches none of them, where OpenSSL's own client,
// told to take anything, reaches each.
TEST(HandshakeTest, ServersOfDheAloneAreNotReached) {
  const Chain chain;
  const Key rsaKey = NewKey("RSA-2048");
  const Certificate rsa =
      NewCertificate({.commonName = "server.localhost", .altNames = "DNS:server.localhost"},
                     rsaKey.get(), chain.root.get(), chain.rootKey.get());
  const struct {
    const char* name;
    int version;
    const char* dhGroup;  // of the DHE suite, in TLS 1.2
    const char* groups;   // of TLS 1.3
  } cases[] = {
      {"TLS 1.2, DHE in RFC 5114's 1024-bit group", TLS1_2_VERSION, "dh_1024_160", nullptr},
      {"TLS 1.2, DHE in ffdhe2048", TLS1_2_VERSION, "ffdhe2048", nullptr},
      {"TLS 1.3, ffdhe2048 alone", TLS1_3_VERSION, nullptr, "ffdhe2048"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SSL_CTX* serverCtx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_security_level(serverCtx, 0);
    SSL_CTX_set_min_proto_version(serverCtx, c.version);
    SSL_CTX_set_max_proto_version(serverCtx, c.version);
    SSL_CTX_use_certificate(serverCtx, rsa.get());
    SSL_CTX_use_PrivateKey(serverCtx, rsaKey.get());
    if (c.dhGroup != nullptr) {
      SSL_CTX_set_cipher_list(serverCtx, "DHE-RSA-AES128-GCM-SHA256");
      SSL_CTX_set0_tmp_dh_pkey(serverCtx, testing::NewDhParameters(c.dhGroup));
    }
    if (c.groups != nullptr) SSL_CTX_set1_groups_list(serverCtx, c.groups);

    SSL_CTX* anything = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_cipher_list(anything, "ALL:@SECLEVEL=0");
    SSL_CTX_set1_groups_list(anything, "ffdhe2048:X25519");
    {
      Ends ends;
      EXPECT_TRUE(Handshake(anything, serverCtx, nullptr, ends));
    }
    SSL_CTX_free(anything);

    TlsServer server(serverCtx, 1);
    const std::string url = "https://server.localhost:" + std::to_string(server.port()) + "/x";
    const Result<HttpResponse> got = NewHttpClient()->Get(url);
    EXPECT_EQ(got.error.message(),
              "Get \"" + url + "\": " +
                  OpenSslFailure("error:0A000410:SSL routines::sslv3 alert handshake failure"));
  }
}

// An https proxy whose issuer is to be fetched from an address that never
// answers: its check ends without a verdict, and the request fails with the
// program's cause once the handshake's allowance is over, which the check
// shares with the request.
TEST(ProxyCheckTest, AProxyCheckWithoutAVerdictEndsWithTheHandshakesAllowance) {
  int silentPort = 0;
  const testing::Socket silent = testing::ListenOnLoopback(silentPort);
  const Chain chain;
  const Key key = NewKey();
  const Certificate proxyCertificate = NewCertificate(
      {.commonName = "server.localhost",
       .altNames = "DNS:server.localhost",
       .caIssuersUrl = "http://127.0.0.1:" + std::to_string(silentPort) + "/issuer.cer"},
      key.get(), chain.intermediate.get(), chain.intermediateKey.get());
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, proxyCertificate.get());
  SSL_CTX_use_PrivateKey(ctx, key.get());
  TlsServer proxy(ctx, 1);
  // Wine's chain engine fetches the issuer through WinINet, which would take
  // an http_proxy for it.
  const testing::ScopedEnvironment http("HTTP_PROXY", std::nullopt);
  const testing::ScopedEnvironment https(
      "HTTPS_PROXY", "https://server.localhost:" + std::to_string(proxy.port()));
  const testing::ScopedEnvironment none("NO_PROXY", std::nullopt);
  HttpOptions options;
  options.tlsTimeout = std::chrono::milliseconds(2000);
  const Result<HttpResponse> got = NewHttpClient(options)->Get("https://viewer.pano.example/x");
  EXPECT_EQ(got.error.message(),
            "Get \"https://viewer.pano.example/x\": TLS handshake not done within 2 s");
  testing::Close(silent);
}

// Where OpenSSL would look for its configuration, engines and modules, were
// it ever asked to: names that Windows refuses, so that nobody can plant an
// openssl.cnf there as at a drive's \usr\local\ssl.
TEST(OpenSslBuildTest, ItsBuiltInFoldersAreNamesThatWindowsRefuses) {
  EXPECT_STREQ(OpenSSL_version(OPENSSL_DIR), "OPENSSLDIR: \"C:/<none>/ssl\"");
  EXPECT_STREQ(OpenSSL_version(OPENSSL_ENGINES_DIR), "ENGINESDIR: \"C:/<none>/engines-3\"");
  EXPECT_STREQ(OpenSSL_version(OPENSSL_MODULES_DIR), "MODULESDIR: \"C:/<none>/ossl-modules\"");
  EXPECT_FALSE(::CreateDirectoryW(L"C:/<none>", nullptr));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  const HANDLE file = ::CreateFileW(L"C:/<none>/ssl/openssl.cnf", GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

}  // namespace
}  // namespace panofetch
