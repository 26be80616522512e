#include "tls_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include "sample_service.h"
#include "testing/certificates.h"

namespace panofetch::sample {
namespace {

int Listen(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 64) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  port = ntohs(addr.sin_port);
  return fd;
}

int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A server end that shows `cert`, and `sent` after it when there is one.
SSL_CTX* NewServerContext(X509* cert, EVP_PKEY* key, X509* sent = nullptr) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  if (sent != nullptr) SSL_CTX_add1_chain_cert(ctx, sent);
  return ctx;
}

// Shows the certificate of the case that the first label of the server name
// that the client asked for names; the sample hosts' otherwise.
int ChooseCertificate(SSL* ssl, int*, void* cases) {
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  if (name == nullptr) return SSL_TLSEXT_ERR_OK;
  const std::string host(name);
  const auto& byLabel = *static_cast<const std::map<std::string, SSL_CTX*>*>(cases);
  const auto found = byLabel.find(host.substr(0, host.find('.')));
  if (found != byLabel.end()) SSL_set_SSL_CTX(ssl, found->second);
  return SSL_TLSEXT_ERR_OK;
}

// The server name of a ClientHello, as it stands in its extension; empty when
// there is none.
std::string ServerNameIn(SSL* ssl) {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  // A list of names, each a type byte (0: a host name) and a 16-bit length.
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_server_name, &data, &size) != 1 || size < 5 ||
      data[2] != TLSEXT_NAMETYPE_host_name) {
    return {};
  }
  const std::size_t length = (std::size_t{data[3]} << 8) | data[4];
  if (5 + length > size) return {};
  return std::string(reinterpret_cast<const char*>(data + 5), length);
}

// Holds the ClientHello of a case whose first label asks for protocols of
// its own to them, before the server picks its version: the certificate
// (ChooseCertificate) comes after that choice.
int ChooseProtocol(SSL* ssl, int*, void* protocols) {
  const std::string host = ServerNameIn(ssl);
  const auto& byLabel = *static_cast<const std::map<std::string, TlsProtocol>*>(protocols);
  const auto found = byLabel.find(host.substr(0, host.find('.')));
  if (found == byLabel.end()) return SSL_CLIENT_HELLO_SUCCESS;
  const TlsProtocol& protocol = found->second;
  SSL_set_security_level(ssl, protocol.securityLevel);
  SSL_set_min_proto_version(ssl, protocol.minVersion);
  SSL_set_max_proto_version(ssl, protocol.maxVersion);
  if (!protocol.ciphers.empty()) SSL_set_cipher_list(ssl, protocol.ciphers.c_str());
  return SSL_CLIENT_HELLO_SUCCESS;
}

}  // namespace

TlsFront::TlsFront(int servicePort) : servicePort_(servicePort) {
  std::signal(SIGPIPE, SIG_IGN);
  // The certificates name addresses on both ports.
  listener_ = Listen(port_);
  silentListener_ = Listen(silentPort_);
  const std::string front = "http://127.0.0.1:" + std::to_string(port_);
  const std::string silent = "http://127.0.0.1:" + std::to_string(silentPort_);

  using testing::NewCertificate;
  const testing::Key caKey = testing::NewKey();
  const testing::Certificate ca = NewCertificate({"panofetch sample service CA", "", -1, 30, true},
                                                 caKey.get(), nullptr, nullptr);
  const testing::Key key = testing::NewKey();
  const testing::Certificate cert =
      NewCertificate({kViewerHost, std::string("DNS:") + kViewerHost + ",DNS:" + kImageHost +
                                       ",DNS:" + kBackupImageHost + ",DNS:" + kIdnViewerHost},
                     key.get(), ca.get(), caKey.get());
  caPem_ = testing::CertificatePem(ca.get());
  ctx_ = NewServerContext(cert.get(), key.get());
  SSL_CTX_set_tlsext_servername_callback(ctx_, ChooseCertificate);
  SSL_CTX_set_tlsext_servername_arg(ctx_, &cases_);
  SSL_CTX_set_client_hello_cb(ctx_, ChooseProtocol, &protocols_);

  const testing::Key strangerKey = testing::NewKey();
  const testing::Certificate stranger = NewCertificate({"panofetch unknown CA", "", -1, 30, true},
                                                       strangerKey.get(), nullptr, nullptr);
  // An intermediate CA that the CA signs, for the case `label` alone.
  struct Intermediate {
    testing::Key key;
    testing::Certificate cert;
  };
  const auto intermediateFor = [&](const std::string& label) {
    testing::Key intermediateKey = testing::NewKey();
    testing::Certificate intermediate =
        NewCertificate({.commonName = "panofetch sample intermediate CA for " + label, .ca = true},
                       intermediateKey.get(), ca.get(), caKey.get());
    return Intermediate{std::move(intermediateKey), std::move(intermediate)};
  };
  const Intermediate intermediate = intermediateFor("intermediate");
  const Intermediate aia = intermediateFor("aia");
  const Intermediate aiaSilent = intermediateFor("aia-silent");
  const std::string aiaPath = "/aia/aia.cer";
  published_[aiaPath] = testing::CertificateDer(aia.cert.get());

  struct Case {
    std::string label;
    X509* issuer = nullptr;  // null: signed by itself
    EVP_PKEY* issuerKey = nullptr;
    X509* sent = nullptr;  // sent after the server's own certificate
    long validFromDays = -1;
    long validToDays = 30;
    std::string names = {};  // empty: <label>.pano.example and <label>.localhost
    std::string caIssuersUrl = {};
    std::string ocspUrl = {};
    std::string crlUrl = {};
    bool rsa = false;           // an RSA key, not P-256
    TlsProtocol protocol = {};  // the front's own where its versions are 0
  };
  // Key exchange with ECDHE, authentication with RSA, AES in GCM mode: the
  // suites that Windows 7's and 8.1's own TLS lack.
  const std::string ecdheRsaGcm = "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384";
  const Case cases[] = {
      {.label = "trusted", .issuer = ca.get(), .issuerKey = caKey.get()},
      {.label = "self-signed"},
      {.label = "unknown-issuer", .issuer = stranger.get(), .issuerKey = strangerKey.get()},
      {.label = "unknown-root",
       .issuer = stranger.get(),
       .issuerKey = strangerKey.get(),
       .sent = stranger.get()},
      {.label = "expired",
       .issuer = ca.get(),
       .issuerKey = caKey.get(),
       .validFromDays = -30,
       .validToDays = -1},
      {.label = "wrong-name",
       .issuer = ca.get(),
       .issuerKey = caKey.get(),
       .names = "DNS:other.pano.example"},
      {.label = "intermediate",
       .issuer = intermediate.cert.get(),
       .issuerKey = intermediate.key.get(),
       .sent = intermediate.cert.get()},
      {.label = "aia",
       .issuer = aia.cert.get(),
       .issuerKey = aia.key.get(),
       .caIssuersUrl = front + aiaPath},
      {.label = "aia-silent",
       .issuer = aiaSilent.cert.get(),
       .issuerKey = aiaSilent.key.get(),
       .caIssuersUrl = silent + "/aia/aia-silent.cer"},
      {.label = "revocation-silent",
       .issuer = ca.get(),
       .issuerKey = caKey.get(),
       .ocspUrl = silent + "/ocsp",
       .crlUrl = silent + "/crl/revocation-silent.crl"},
      {.label = "tls13-only",
       .issuer = ca.get(),
       .issuerKey = caKey.get(),
       .protocol = {.minVersion = TLS1_3_VERSION, .maxVersion = TLS1_3_VERSION}},
      {.label = "tls12-ecdhe-rsa-gcm",
       .issuer = ca.get(),
       .issuerKey = caKey.get(),
       .rsa = true,
       .protocol = {.minVersion = TLS1_2_VERSION,
                    .maxVersion = TLS1_2_VERSION,
                    .ciphers = ecdheRsaGcm}},
      // TLS 1.0 and 1.1 sign with SHA-1, which OpenSSL 3 allows only at
      // security level 0.
      {.label = "tls10-tls11",
       .issuer = ca.get(),
       .issuerKey = caKey.get(),
       .protocol = {.minVersion = TLS1_VERSION,
                    .maxVersion = TLS1_1_VERSION,
                    .ciphers = "DEFAULT:@SECLEVEL=0",
                    .securityLevel = 0}},
  };
  for (const Case& c : cases) {
    const std::string names =
        !c.names.empty() ? c.names
                         : "DNS:" + c.label + ".pano.example,DNS:" + c.label + ".localhost";
    const std::string commonName =
        names.substr(4, names.find(',') - 4);  // the first, without "DNS:"
    const testing::Key caseKey =
        c.rsa ? testing::Key(EVP_RSA_gen(2048), EVP_PKEY_free) : testing::NewKey();
    const testing::Certificate caseCert = NewCertificate({.commonName = commonName,
                                                          .altNames = names,
                                                          .validFromDays = c.validFromDays,
                                                          .validToDays = c.validToDays,
                                                          .caIssuersUrl = c.caIssuersUrl,
                                                          .ocspUrl = c.ocspUrl,
                                                          .crlUrl = c.crlUrl},
                                                         caseKey.get(), c.issuer, c.issuerKey);
    SSL_CTX* caseCtx = NewServerContext(caseCert.get(), caseKey.get(), c.sent);
    if (c.protocol.maxVersion != 0) {
      // The certificate's context takes the place of the front's own in the
      // handshake, with its security level.
      SSL_CTX_set_security_level(caseCtx, c.protocol.securityLevel);
      protocols_[c.label] = c.protocol;
    }
    cases_[c.label] = caseCtx;
  }
  acceptor_ = std::thread([this] { AcceptLoop(listener_, false); });
  silentAcceptor_ = std::thread([this] { AcceptLoop(silentListener_, true); });
}

TlsFront::~TlsFront() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  ::shutdown(silentListener_, SHUT_RDWR);
  acceptor_.join();
  silentAcceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : threads_) t.join();
  for (int fd : silent_) ::close(fd);
  ::close(listener_);
  ::close(silentListener_);
  for (const auto& [label, ctx] : cases_) SSL_CTX_free(ctx);
  SSL_CTX_free(ctx_);
}

void TlsFront::AcceptLoop(int listener, bool silent) {
  for (;;) {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      ::close(client);
      return;
    }
    if (silent) {
      silent_.push_back(client);
      continue;
    }
    open_.push_back(client);
    threads_.emplace_back([this, client] { Serve(client); });
  }
}

bool TlsFront::AnswerPublished(int client, const std::string& head) {
  // "GET <target> HTTP/1.1", the target as a client sends it straight
  // ("/aia/aia.cer") or to its proxy ("http://127.0.0.1:<port>/aia/aia.cer").
  const std::string line = head.substr(0, head.find("\r\n"));
  if (line.rfind("GET ", 0) != 0) return false;
  std::string target = line.substr(4, line.find(' ', 4) - 4);
  const std::string self = "http://127.0.0.1:" + std::to_string(port_);
  if (target.rfind(self + "/", 0) == 0) target.erase(0, self.size());
  const auto found = published_.find(target);
  if (found == published_.end()) return false;
  const std::string reply =
      "HTTP/1.1 200 OK\r\nContent-Type: application/pkix-cert\r\n"
      "Content-Length: " +
      std::to_string(found->second.size()) + "\r\nConnection: close\r\n\r\n" + found->second;
  SendAll(client, reply.data(), reply.size());
  return true;
}

SSL* TlsFront::AcceptTls(int client) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, client);
  if (SSL_accept(ssl) == 1) return ssl;
  SSL_free(ssl);
  return nullptr;
}

SSL* TlsFront::AcceptTlsInside(SSL* outer) {
  SSL* inner = SSL_new(ctx_);
  BIO* bio = BIO_new(BIO_f_ssl());
  BIO_set_ssl(bio, outer, BIO_NOCLOSE);
  SSL_set_bio(inner, bio, bio);
  if (SSL_accept(inner) == 1) return inner;
  SSL_free(inner);
  return nullptr;
}

void TlsFront::Serve(int client) {
  const int service = ConnectTo(servicePort_);
  char buffer[16384];
  SSL* ssl = nullptr;
  SSL* inner = nullptr;  // TLS inside `ssl`'s, through a tunnel of an https proxy
  bool open = service >= 0;
  unsigned char first = 0;
  const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
  if (open && ::recv(client, &first, 1, MSG_PEEK) == 1 && first == 0x16) {
    // A TLS handshake record: a client that takes the front for the server,
    // or for its https proxy, which asks for a tunnel inside.
    ssl = AcceptTls(client);
    open = ssl != nullptr;
    char start[8];
    if (open && SSL_peek(ssl, start, sizeof start) == sizeof start &&
        std::string(start, sizeof start) == "CONNECT ") {
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      if (SSL_write(ssl, established.data(), static_cast<int>(established.size())) ==
          static_cast<int>(established.size())) {
        inner = AcceptTlsInside(ssl);
      }
      open = inner != nullptr;
    }
  } else if (open) {
    // The first request's head tells a tunnel from a plain request.
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    if (head.rfind("CONNECT ", 0) == 0) {
      if (SendAll(client, established.data(), established.size())) ssl = AcceptTls(client);
      open = ssl != nullptr;
    } else if (AnswerPublished(client, head)) {
      open = false;
    } else {
      open = SendAll(service, head.data(), head.size());
    }
  }
  // Relay until either side is done.
  SSL* tls = inner != nullptr ? inner : ssl;
  while (open) {
    pollfd fds[2] = {{client, POLLIN, 0}, {service, POLLIN, 0}};
    const bool buffered = tls != nullptr && (SSL_pending(tls) > 0 || SSL_pending(ssl) > 0);
    if (!buffered && ::poll(fds, 2, 1000) < 0) break;
    if (stopping_) break;
    if (buffered || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const int n = tls != nullptr ? SSL_read(tls, buffer, sizeof buffer)
                                   : static_cast<int>(::recv(client, buffer, sizeof buffer, 0));
      open = n > 0 && SendAll(service, buffer, static_cast<std::size_t>(n));
    }
    if (open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = ::recv(service, buffer, sizeof buffer, 0);
      open = n > 0 && (tls != nullptr ? SSL_write(tls, buffer, static_cast<int>(n)) == n
                                      : SendAll(client, buffer, static_cast<std::size_t>(n)));
    }
  }
  for (SSL* end : {inner, ssl}) {
    if (end == nullptr) continue;
    SSL_shutdown(end);
    SSL_free(end);
  }
  ERR_clear_error();
  if (service >= 0) ::close(service);
  std::lock_guard<std::mutex> lock(mutex_);
  open_.erase(std::find(open_.begin(), open_.end(), client));
  ::close(client);
}

}  // namespace panofetch::sample
