/*
 * Accepts plain and TLS connections on a loopback port and relays what they carry to the HTTP
 * service on another port, with the server name choosing the certificate and protocol of the
 * handshake. The constructor makes the CAs, the table of cases and both listeners before it starts
 * the accept threads; from then on those tables are only read, while case contexts are made on
 * demand under a mutex. Each connection to the main listener gets a thread in Serve, and those to
 * the silent one are held open unanswered. The destructor wakes the threads, joins them, and only
 * then frees what they used.
 */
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
#include <optional>
#include <stdexcept>
#include <utility>

#include "sample_service.h"
#include "testing/certificates.h"

namespace panofetch::sample {
namespace {

// The zeroed address asks for port 0, so the kernel picks a free port, which getsockname then
// reads back into `port`. Throws when any step up to listen fails; otherwise the caller owns the
// descriptor.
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

// Returns -1 rather than throwing, so that Serve can go straight to its cleanup; a descriptor
// returned is the caller's to close.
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
  // Small pieces of a relayed request go out at once instead of waiting for earlier ones to be
  // acknowledged.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into a
// false result instead of a SIGPIPE. After false, part of the data may already have gone; a size
// of 0 gives true.
bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A server end that shows `cert`, and `sent` after it when there is one, at
// OpenSSL's security level `securityLevel` where it is given (which it takes
// before it takes the certificates, which a higher level may refuse).
SSL_CTX* NewServerContext(X509* cert, EVP_PKEY* key, X509* sent = nullptr,
                          std::optional<int> securityLevel = std::nullopt) {
  // The context takes references of its own to the certificate, the key and `sent`, so callers may
  // free theirs as soon as this returns. The context itself is the caller's to free.
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (securityLevel) SSL_CTX_set_security_level(ctx, *securityLevel);
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  if (sent != nullptr) SSL_CTX_add1_chain_cert(ctx, sent);
  return ctx;
}

// The first label of `host`, which names its case.
std::string LabelOf(const std::string& host) { return host.substr(0, host.find('.')); }

// The server end of `c` for `host`, with a certificate and key made for it.
SSL_CTX* NewCaseContext(const TlsCase& c, const std::string& host) {
  using testing::NewCertificate;
  const std::string label = LabelOf(host);
  // For "trusted.pano.example" the default is "DNS:trusted.pano.example,DNS:trusted.localhost". An
  // empty field asks for this default, and "none" for no names at all.
  std::string names =
      c.names.empty() ? "DNS:" + label + ".pano.example,DNS:" + label + ".localhost" : c.names;
  if (names == "none") names.clear();
  // Each entry starts with a comma, so this needs names before it. "many-names" adds 998 to the
  // two defaults, which makes 1000.
  for (int i = 1; i <= c.moreNames; ++i) {
    names += ",DNS:name-" + std::to_string(i) + ".pano.example";
  }
  X509* issuer = c.issuer;
  EVP_PKEY* issuerKey = c.issuerKey;
  X509* sent = c.sent;
  // Declared out here, not in the block below, because `issuer`, `sent` and `issuerKey` point into
  // them until the leaf is signed and the context has its references.
  testing::Key intermediateKey(nullptr, EVP_PKEY_free);
  testing::Certificate intermediate(nullptr, X509_free);
  if (!c.intermediateKey.empty()) {
    intermediateKey = testing::NewKey(c.intermediateKey);
    intermediate = NewCertificate({.commonName = "panofetch sample intermediate CA for " + label,
                                   .ca = true,
                                   .digest = c.intermediateDigest},
                                  intermediateKey.get(), issuer, issuerKey);
    // From here on the intermediate signs the leaf and also goes out with it in the handshake, in
    // place of whatever the case named.
    issuer = sent = intermediate.get();
    issuerKey = intermediateKey.get();
  }
  const testing::Key key = testing::NewKey(c.key);
  // An empty commonName stands for the host and "none" for an empty subject, which leaves the
  // alternative names as the only identity; they are then marked critical. A case without an
  // issuer passes null for both issuer arguments, as the constructor does for its root CAs.
  const testing::Certificate cert =
      NewCertificate({.commonName = c.commonName.empty()     ? host
                                    : c.commonName == "none" ? ""
                                                             : c.commonName,
                      .altNames = names,
                      .validFromDays = c.validFromDays,
                      .validToDays = c.validToDays,
                      .caIssuersUrl = c.caIssuersUrl,
                      .ocspUrl = c.ocspUrl,
                      .crlUrl = c.crlUrl,
                      .digest = c.digest,
                      .criticalAltNames = c.commonName == "none"},
                     key.get(), issuer, issuerKey);
  // The certificate's context takes the place of the front's own in the
  // handshake, with its security level.
  SSL_CTX* ctx = NewServerContext(
      cert.get(), key.get(), sent,
      c.protocol.maxVersion != 0 ? std::optional<int>(c.protocol.securityLevel) : std::nullopt);
  // The context takes over the parameters, so nothing frees them here.
  if (!c.dhGroup.empty()) SSL_CTX_set0_tmp_dh_pkey(ctx, testing::NewDhParameters(c.dhGroup));
  return ctx;
}

// The server name of a ClientHello, as it stands in its extension; empty when
// there is none.
std::string ServerNameIn(SSL* ssl) {
  // Read from the raw extension because OpenSSL has not processed the extensions yet when the
  // ClientHello callback runs.
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  // A list of names, each a type byte (0: a host name) and a 16-bit length.
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_server_name, &data, &size) != 1 || size < 5 ||
      data[2] != TLSEXT_NAMETYPE_host_name) {
    return {};
  }
  const std::size_t length = (std::size_t{data[3]} << 8) | data[4];
  // The name starts after five bytes: list length (2), type (1), name length (2). For
  // "trusted.pano.example" the length is 20 and the extension has 25 bytes; a length that claims
  // more than is there yields an empty name.
  if (5 + length > size) return {};
  return std::string(reinterpret_cast<const char*>(data + 5), length);
}

// Holds the ClientHello of a case whose first label asks for protocols of
// its own to them, before the server picks its version: the certificate
// (ChooseCertificate) comes after that choice.
int ChooseProtocol(SSL* ssl, int*, void* protocols) {
  const std::string host = ServerNameIn(ssl);
  const auto& byLabel = *static_cast<const std::map<std::string, TlsProtocol>*>(protocols);
  const auto found = byLabel.find(LabelOf(host));
  // A client that sends no server name ends up here too, with an empty label, and keeps the
  // front's default protocols.
  if (found == byLabel.end()) return SSL_CLIENT_HELLO_SUCCESS;
  const TlsProtocol& protocol = found->second;
  // These settings apply to this one connection, not to the context that all connections share.
  SSL_set_security_level(ssl, protocol.securityLevel);
  SSL_set_min_proto_version(ssl, protocol.minVersion);
  SSL_set_max_proto_version(ssl, protocol.maxVersion);
  // An empty list leaves OpenSSL's defaults in place: "rsa-512" passes no ciphers and so only
  // fixes the version and the security level.
  if (!protocol.ciphers.empty()) SSL_set_cipher_list(ssl, protocol.ciphers.c_str());
  if (!protocol.groups.empty()) SSL_set1_groups_list(ssl, protocol.groups.c_str());
  return SSL_CLIENT_HELLO_SUCCESS;
}

}  // namespace

// Shows the certificate of the case that the first label of the server name
// that the client asked for names; the sample hosts' otherwise.
int TlsFront::ChooseCertificate(SSL* ssl, int*, void* front) {
  // Without a name, or with one that matches no case, the handshake still goes on, with the
  // certificate of the front's own context.
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  if (name == nullptr) return SSL_TLSEXT_ERR_OK;
  SSL_CTX* ctx = static_cast<TlsFront*>(front)->ContextFor(name);
  // The connection takes a reference of its own; contexts_ keeps the one that the destructor
  // frees.
  if (ctx != nullptr) SSL_set_SSL_CTX(ssl, ctx);
  return SSL_TLSEXT_ERR_OK;
}

// Cases are found by first label but contexts are kept by full host, since the certificate may
// carry the host as its common name. "trusted.pano.example" and "trusted.localhost" thus share a
// case and have a context each. Returns null when the label names no case.
SSL_CTX* TlsFront::ContextFor(const std::string& host) {
  const auto found = cases_.find(LabelOf(host));
  if (found == cases_.end()) return nullptr;
  // Held while the certificate is made, so that two handshakes for one host cannot both make it.
  // Handshakes for other cases wait meanwhile, which can be felt while an RSA-8192 key is
  // generated.
  std::lock_guard<std::mutex> lock(contextsMutex_);
  SSL_CTX*& ctx = contexts_[host];
  // If this throws, the entry stays null and the next handshake for the host tries again.
  if (ctx == nullptr) ctx = NewCaseContext(found->second, host);
  return ctx;
}

TlsFront::TlsFront(int servicePort) : servicePort_(servicePort) {
  // OpenSSL writes to the socket without MSG_NOSIGNAL, so a client that hangs up would otherwise
  // end the process. The setting holds for the whole process.
  std::signal(SIGPIPE, SIG_IGN);
  // The certificates name addresses on both ports.
  listener_ = Listen(port_);
  silentListener_ = Listen(silentPort_);
  const std::string front = "http://127.0.0.1:" + std::to_string(port_);
  const std::string silent = "http://127.0.0.1:" + std::to_string(silentPort_);

  using testing::NewCertificate;
  // What a case names is owned here, for as long as the front.
  const auto hold = [this](testing::Key key, testing::Certificate cert) {
    // The pointers handed back stay good when the vectors grow, because only the owners move, not
    // the objects.
    keys_.push_back(std::move(key));
    issuers_.push_back(std::move(cert));
    return std::pair(issuers_.back().get(), keys_.back().get());
  };
  testing::Key firstKey = testing::NewKey();
  testing::Certificate first = NewCertificate({"panofetch sample service CA", "", -1, 30, true},
                                              firstKey.get(), nullptr, nullptr);
  // The certificate is signed with firstKey above, so the key may be moved away only now.
  const auto [ca, caKey] = hold(std::move(firstKey), std::move(first));
  const testing::Key key = testing::NewKey();
  const testing::Certificate cert =
      NewCertificate({kViewerHost, std::string("DNS:") + kViewerHost + ",DNS:" + kImageHost +
                                       ",DNS:" + kBackupImageHost + ",DNS:" + kIdnViewerHost},
                     key.get(), ca, caKey);
  // Only this CA is handed out for clients to trust.
  caPem_ = testing::CertificatePem(ca);
  // `cert` and `key` are locals; the references that the context takes keep them alive after the
  // constructor.
  ctx_ = NewServerContext(cert.get(), key.get());
  SSL_CTX_set_tlsext_servername_callback(ctx_, ChooseCertificate);
  SSL_CTX_set_tlsext_servername_arg(ctx_, this);
  // OpenSSL keeps the addresses of protocols_ and of the front itself, so neither may move while
  // ctx_ is in use. The map is still empty here and is filled before any connection is accepted.
  SSL_CTX_set_client_hello_cb(ctx_, ChooseProtocol, &protocols_);

  testing::Key strangerKey = testing::NewKey();
  testing::Certificate strangerCert = NewCertificate({"panofetch unknown CA", "", -1, 30, true},
                                                     strangerKey.get(), nullptr, nullptr);
  // This CA is not in caPem_, so a client that trusts just that file must refuse what it signs.
  const auto [stranger, strangerSigner] = hold(std::move(strangerKey), std::move(strangerCert));
  // An intermediate CA that the CA signs, for the case `label` alone.
  const auto intermediateFor = [&](const std::string& label) {
    testing::Key intermediateKey = testing::NewKey();
    testing::Certificate intermediate =
        NewCertificate({.commonName = "panofetch sample intermediate CA for " + label, .ca = true},
                       intermediateKey.get(), ca, caKey);
    return hold(std::move(intermediateKey), std::move(intermediate));
  };
  // Each of these cases has an intermediate of its own, so one that a client has learnt in one
  // case cannot complete the chain of another. Only "intermediate" sends its CA; "aia" and
  // "aia-silent" give a URL for it instead.
  const auto [intermediate, intermediateKey] = intermediateFor("intermediate");
  const auto [aia, aiaKey] = intermediateFor("aia");
  const auto [aiaSilent, aiaSilentKey] = intermediateFor("aia-silent");
  const std::string aiaPath = "/aia/aia.cer";
  // Must match the caIssuersUrl of the "aia" case, which is the front's address followed by this
  // path; AnswerPublished looks the path up here.
  published_[aiaPath] = testing::CertificateDer(aia);

  // Key exchange with ECDHE, authentication with RSA, AES in GCM mode: the
  // suites that Windows 7's and 8.1's own TLS lack.
  const std::string ecdheRsaGcm = "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384";
  // Equal minimum and maximum pin the version to TLS 1.2. An empty cipher string keeps the default
  // suites.
  const auto tls12 = [](std::string ciphers, int securityLevel = 1) {
    return TlsProtocol{.minVersion = TLS1_2_VERSION,
                       .maxVersion = TLS1_2_VERSION,
                       .ciphers = std::move(ciphers),
                       .securityLevel = securityLevel};
  };
  // TLS 1.2 and 1.3 at security level 0, for a certificate that a higher
  // level would not serve.
  const TlsProtocol weak = {
      .minVersion = TLS1_2_VERSION, .maxVersion = TLS1_3_VERSION, .securityLevel = 0};
  // Labels must be unique, since a later one would replace an earlier one in the maps, and must
  // hold no dot, since LabelOf cuts the host at the first. "unknown-issuer" and "unknown-root"
  // differ only in whether the stranger CA is sent along. "cn-only" and "cn-not-san" both keep the
  // host as common name, the first with no alternative names and the second with another host's.
  const TlsCase cases[] = {
      {.label = "trusted", .issuer = ca, .issuerKey = caKey},
      {.label = "self-signed"},
      {.label = "unknown-issuer", .issuer = stranger, .issuerKey = strangerSigner},
      {.label = "unknown-root", .issuer = stranger, .issuerKey = strangerSigner, .sent = stranger},
      {.label = "expired",
       .issuer = ca,
       .issuerKey = caKey,
       .validFromDays = -30,
       .validToDays = -1},
      {.label = "wrong-name",
       .issuer = ca,
       .issuerKey = caKey,
       .names = "DNS:other.pano.example",
       .commonName = "other.pano.example"},
      {.label = "intermediate",
       .issuer = intermediate,
       .issuerKey = intermediateKey,
       .sent = intermediate},
      {.label = "aia", .issuer = aia, .issuerKey = aiaKey, .caIssuersUrl = front + aiaPath},
      {.label = "aia-silent",
       .issuer = aiaSilent,
       .issuerKey = aiaSilentKey,
       .caIssuersUrl = silent + "/aia/aia-silent.cer"},
      {.label = "revocation-silent",
       .issuer = ca,
       .issuerKey = caKey,
       .ocspUrl = silent + "/ocsp",
       .crlUrl = silent + "/crl/revocation-silent.crl"},
      {.label = "tls13-only",
       .issuer = ca,
       .issuerKey = caKey,
       .protocol = {.minVersion = TLS1_3_VERSION, .maxVersion = TLS1_3_VERSION}},
      {.label = "tls12-ecdhe-rsa-gcm",
       .issuer = ca,
       .issuerKey = caKey,
       .key = "RSA-2048",
       .protocol = tls12(ecdheRsaGcm)},
      // TLS 1.0 and 1.1 sign with SHA-1, which OpenSSL 3 allows only at
      // security level 0.
      {.label = "tls10-tls11",
       .issuer = ca,
       .issuerKey = caKey,
       .protocol = {.minVersion = TLS1_VERSION,
                    .maxVersion = TLS1_1_VERSION,
                    .ciphers = "DEFAULT:@SECLEVEL=0",
                    .securityLevel = 0}},
      {.label = "tls12-ecdhe-ecdsa-gcm",
       .issuer = ca,
       .issuerKey = caKey,
       .protocol = tls12("ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384")},
      {.label = "tls12-ecdhe-ecdsa-chacha20",
       .issuer = ca,
       .issuerKey = caKey,
       .protocol = tls12("ECDHE-ECDSA-CHACHA20-POLY1305")},
      {.label = "tls12-ecdhe-ecdsa-cbc",
       .issuer = ca,
       .issuerKey = caKey,
       .protocol = tls12("ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA:ECDHE-ECDSA-AES128-SHA256:"
                         "ECDHE-ECDSA-AES256-SHA384")},
      {.label = "tls12-ecdhe-rsa-chacha20",
       .issuer = ca,
       .issuerKey = caKey,
       .key = "RSA-2048",
       .protocol = tls12("ECDHE-RSA-CHACHA20-POLY1305")},
      {.label = "tls12-ecdhe-rsa-cbc",
       .issuer = ca,
       .issuerKey = caKey,
       .key = "RSA-2048",
       .protocol = tls12("ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES256-SHA:ECDHE-RSA-AES128-SHA256:"
                         "ECDHE-RSA-AES256-SHA384")},
      {.label = "tls12-rsa-kx",
       .issuer = ca,
       .issuerKey = caKey,
       .key = "RSA-2048",
       .protocol = tls12("AES128-GCM-SHA256:AES256-GCM-SHA384:AES128-SHA:AES256-SHA")},
      {.label = "rsa-4096", .issuer = ca, .issuerKey = caKey, .key = "RSA-4096"},
      {.label = "rsa-8192", .issuer = ca, .issuerKey = caKey, .key = "RSA-8192"},
      {.label = "p-384", .issuer = ca, .issuerKey = caKey, .key = "P-384"},
      {.label = "sha384", .issuer = ca, .issuerKey = caKey, .digest = "SHA384"},
      // Wine's CryptoAPI verifies no ECDSA signature with SHA-512.
      {.label = "sha512",
       .issuer = ca,
       .issuerKey = caKey,
       .digest = "SHA512",
       .intermediateKey = "RSA-2048"},
      {.label = "many-names", .issuer = ca, .issuerKey = caKey, .moreNames = 998},
      {.label = "empty-subject", .issuer = ca, .issuerKey = caKey, .commonName = "none"},
      {.label = "md5",
       .issuer = ca,
       .issuerKey = caKey,
       .digest = "MD5",
       .intermediateKey = "RSA-2048",
       .protocol = weak},
      {.label = "sha1", .issuer = ca, .issuerKey = caKey, .digest = "SHA1", .protocol = weak},
      {.label = "sha1-intermediate",
       .issuer = ca,
       .issuerKey = caKey,
       .intermediateKey = "P-256",
       .intermediateDigest = "SHA1",
       .protocol = weak},
      {.label = "rsa-1024", .issuer = ca, .issuerKey = caKey, .key = "RSA-1024", .protocol = weak},
      {.label = "rsa-512",
       .issuer = ca,
       .issuerKey = caKey,
       .key = "RSA-512",
       .protocol = tls12("", 0)},
      {.label = "cn-only", .issuer = ca, .issuerKey = caKey, .names = "none"},
      {.label = "cn-not-san", .issuer = ca, .issuerKey = caKey, .names = "DNS:other.pano.example"},
      {.label = "dhe-1024",
       .issuer = ca,
       .issuerKey = caKey,
       .key = "RSA-2048",
       .dhGroup = "dh_1024_160",
       .protocol = tls12("DHE-RSA-AES128-GCM-SHA256", 0)},
      {.label = "dhe-2048",
       .issuer = ca,
       .issuerKey = caKey,
       .key = "RSA-2048",
       .dhGroup = "ffdhe2048",
       .protocol = tls12("DHE-RSA-AES128-GCM-SHA256", 0)},
      {.label = "tls13-ffdhe",
       .issuer = ca,
       .issuerKey = caKey,
       .protocol = {.minVersion = TLS1_3_VERSION,
                    .maxVersion = TLS1_3_VERSION,
                    .groups = "ffdhe2048"}},
  };
  for (const TlsCase& c : cases) {
    // A maxVersion of 0 means that the case asks for no protocol of its own; it stays out of the
    // map, so ChooseProtocol leaves its connections alone.
    if (c.protocol.maxVersion != 0) protocols_[c.label] = c.protocol;
    cases_[c.label] = c;
  }
  // Started last, because the threads read the maps above without a lock.
  acceptor_ = std::thread([this] { AcceptLoop(listener_, false); });
  silentAcceptor_ = std::thread([this] { AcceptLoop(silentListener_, true); });
}

TlsFront::~TlsFront() {
  // Set before the shutdowns, so that a connection accepted in between is turned away and relays
  // see it at their next turn.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  ::shutdown(silentListener_, SHUT_RDWR);
  // Once both acceptors are gone, nothing adds to open_, threads_ or silent_ any more, so the
  // steps below see them complete.
  acceptor_.join();
  silentAcceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Shut down but not closed: this wakes a thread blocked on the socket, while Serve remains the
    // one to close the descriptor.
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined outside the lock, because Serve takes mutex_ as its last step and would otherwise wait
  // for ever.
  for (std::thread& t : threads_) t.join();
  for (int fd : silent_) ::close(fd);
  ::close(listener_);
  ::close(silentListener_);
  // The handshakes in the joined threads used these contexts, so they are freed only now.
  for (const auto& [host, ctx] : contexts_) SSL_CTX_free(ctx);
  SSL_CTX_free(ctx_);
}

void TlsFront::AcceptLoop(int listener, bool silent) {
  for (;;) {
    const int client = ::accept(listener, nullptr, nullptr);
    // The destructor's shutdown of the listener makes accept fail, which ends the loop.
    if (client < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      ::close(client);
      return;
    }
    if (silent) {
      // Nothing reads from or writes to these sockets, so a client waits until it gives up or the
      // front is destroyed.
      silent_.push_back(client);
      continue;
    }
    // Recorded before its thread exists and under the same lock, because Serve ends by looking the
    // descriptor up here and must find it. The thread object stays in threads_ until the
    // destructor joins it.
    open_.push_back(client);
    threads_.emplace_back([this, client] { Serve(client); });
  }
}

// Returns false, with nothing sent, for anything but a GET of a published path, so that the caller
// can pass the head on to the service.
bool TlsFront::AnswerPublished(int client, const std::string& head) {
  // "GET <target> HTTP/1.1", the target as a client sends it straight
  // ("/aia/aia.cer") or to its proxy ("http://127.0.0.1:<port>/aia/aia.cer").
  const std::string line = head.substr(0, head.find("\r\n"));
  if (line.rfind("GET ", 0) != 0) return false;
  // In "GET /aia/aia.cer HTTP/1.1" the second space is at 16, which leaves 12 characters from
  // position 4. Without a second space the rest of the line is taken.
  std::string target = line.substr(4, line.find(' ', 4) - 4);
  const std::string self = "http://127.0.0.1:" + std::to_string(port_);
  // The slash is part of the comparison so that port 4000 does not match the start of 40001; it is
  // not erased, since published paths begin with it.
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

// Returns null when the handshake fails. SSL_free does not close the descriptor that SSL_set_fd
// was given, so `client` stays Serve's to close in either case.
SSL* TlsFront::AcceptTls(int client) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, client);
  if (SSL_accept(ssl) == 1) return ssl;
  SSL_free(ssl);
  return nullptr;
}

SSL* TlsFront::AcceptTlsInside(SSL* outer) {
  SSL* inner = SSL_new(ctx_);
  // This BIO sends the inner session's records through the outer one's SSL_read and SSL_write.
  // BIO_NOCLOSE keeps `outer` from being freed along with it.
  BIO* bio = BIO_new(BIO_f_ssl());
  BIO_set_ssl(bio, outer, BIO_NOCLOSE);
  // The inner session now owns the BIO, so freeing the session frees that too. `outer` must
  // outlive it.
  SSL_set_bio(inner, bio, bio);
  if (SSL_accept(inner) == 1) return inner;
  SSL_free(inner);
  return nullptr;
}

// Handles one client on its own thread: the first bytes decide between TLS, a tunnel, a published
// file and a plain request, and what is left is relayed to the service. Whatever fails clears
// `open`, so that every path ends in the one cleanup at the bottom.
void TlsFront::Serve(int client) {
  const int service = ConnectTo(servicePort_);
  char buffer[16384];
  SSL* ssl = nullptr;
  SSL* inner = nullptr;  // TLS inside `ssl`'s, through a tunnel of an https proxy
  bool open = service >= 0;
  unsigned char first = 0;
  const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
  // MSG_PEEK leaves the byte in the socket, where the handshake needs it. A client that closes
  // without sending anything falls to the other branch, and the relay then sees the end of the
  // connection.
  if (open && ::recv(client, &first, 1, MSG_PEEK) == 1 && first == 0x16) {
    // A TLS handshake record: a client that takes the front for the server,
    // or for its https proxy, which asks for a tunnel inside.
    ssl = AcceptTls(client);
    open = ssl != nullptr;
    char start[8];
    // Peeked, so that a request that is no CONNECT stays in the session for the relay to read.
    if (open && SSL_peek(ssl, start, sizeof start) == sizeof start &&
        std::string(start, sizeof start) == "CONNECT ") {
      std::string head;
      // Takes the tunnel request out of the outer session, so that the inner handshake starts at
      // the client's ClientHello. The size check stops a head that never ends.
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
      // The CONNECT target is not looked at: each tunnel ends in this front, and the server name
      // inside it picks the certificate. The handshake reads from the socket, so the ClientHello
      // has to follow this reply rather than come along with the CONNECT.
      if (SendAll(client, established.data(), established.size())) ssl = AcceptTls(client);
      open = ssl != nullptr;
    } else if (AnswerPublished(client, head)) {
      open = false;
    } else {
      // These bytes are already off the socket, so they have to reach the service before the relay
      // carries on with the rest.
      open = SendAll(service, head.data(), head.size());
    }
  }
  // Relay until either side is done.
  SSL* tls = inner != nullptr ? inner : ssl;
  while (open) {
    pollfd fds[2] = {{client, POLLIN, 0}, {service, POLLIN, 0}};
    // Bytes that OpenSSL has already decrypted don't show in poll, which would wait for more while
    // the service lacks them. With a tunnel, either session may hold some.
    const bool buffered = tls != nullptr && (SSL_pending(tls) > 0 || SSL_pending(ssl) > 0);
    // The timeout of a second lets an idle relay notice stopping_. When poll is skipped, revents
    // stay 0 and only the client's side is read in this turn.
    if (!buffered && ::poll(fds, 2, 1000) < 0) break;
    if (stopping_) break;
    // Hang-ups and errors count as readable, so that the read below reports them and ends the
    // loop.
    if (buffered || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const int n = tls != nullptr ? SSL_read(tls, buffer, sizeof buffer)
                                   : static_cast<int>(::recv(client, buffer, sizeof buffer, 0));
      open = n > 0 && SendAll(service, buffer, static_cast<std::size_t>(n));
    }
    if (open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = ::recv(service, buffer, sizeof buffer, 0);
      // Without partial writes enabled, SSL_write on a blocking socket takes all n bytes or fails.
      open = n > 0 && (tls != nullptr ? SSL_write(tls, buffer, static_cast<int>(n)) == n
                                      : SendAll(client, buffer, static_cast<std::size_t>(n)));
    }
  }
  // The inner session goes first, because its closing message travels through the outer one.
  for (SSL* end : {inner, ssl}) {
    if (end == nullptr) continue;
    SSL_shutdown(end);
    SSL_free(end);
  }
  ERR_clear_error();
  if (service >= 0) ::close(service);
  std::lock_guard<std::mutex> lock(mutex_);
  // Removed and closed under one lock, so that the destructor cannot shut down a descriptor number
  // that has since been given to another socket.
  open_.erase(std::find(open_.begin(), open_.end(), client));
  ::close(client);
}

}  // namespace panofetch::sample
