// The sample service's front door when it also speaks HTTPS. It listens on
// 127.0.0.1 and takes each connection a client opens to it as its proxy:
//  - a plain request goes through to the service unchanged;
//  - "CONNECT host:443" is answered with 200, and the tunnel then carries TLS,
//    ended here with a certificate for the sample hosts that a CA made at
//    start-up signs; the requests inside go on to the service as plain HTTP.
// So a client that trusts the CA fetches https://viewer.pano.example/... with
// HTTPS_PROXY pointing here, as it would from the real service. A connection
// that starts with a TLS handshake is taken as one to an https server, or to
// an https proxy where its first request is a CONNECT: the tunnel then
// carries TLS inside TLS.
//
// For the certificate checks of clients it also shows, for a host whose first
// label names one, a certificate of its own: "expired.pano.example" through
// the tunnel, or "expired.localhost:<port>" straight to the front (libcurl
// takes every *.localhost for loopback). The requests inside go on to the
// service too, which knows none of these hosts. Each certificate names the
// host asked for as its Common Name, and both hosts of its case as DNS names
// in its subjectAltName, unless the case says otherwise; each is made, with
// its key, at the first handshake that asks for its host, so that the slow
// ones (an RSA key of 8192 bits) cost nothing until then.
//  - trusted:           signed by the CA, for the host;
//  - self-signed:       signed by itself, for the host;
//  - unknown-issuer:    signed by a CA that nobody trusts, which is not sent;
//  - unknown-root:      the same, with that CA's certificate sent as well;
//  - expired:           signed by the CA, for the host, its time over;
//  - wrong-name:        signed by the CA, for other.pano.example only, its
//                       Common Name too;
//  - intermediate:      signed by an intermediate CA that the CA signs, which
//                       is sent as well;
//  - aia:               signed by another such intermediate, which is not
//                       sent; the certificate names where to fetch it
//                       (Authority Information Access), and the front itself
//                       answers there: a plain GET of /aia/aia.cer, straight
//                       or through the front as proxy, gets its DER form;
//  - aia-silent:        the same with an intermediate of its own, whose
//                       address is on the silent port (below);
//  - revocation-silent: signed by the CA, for the host, with a revocation
//                       list and an OCSP responder on the silent port;
//  - tls13-only:        signed by the CA, for the host, over TLS 1.3 alone;
//  - tls12-ecdhe-rsa-gcm: signed by the CA, for the host, with an RSA key,
//                       over TLS 1.2 with ECDHE-RSA and AES-GCM alone
//                       (ECDHE-RSA-AES128-GCM-SHA256, -AES256-GCM-SHA384);
//  - tls10-tls11:       signed by the CA, for the host, over TLS 1.0 and 1.1
//                       alone.
// Servers as current ones are, each over TLS 1.2 alone with the suites named:
//  - tls12-ecdhe-ecdsa-gcm, -chacha20, -cbc: ECDHE-ECDSA with AES-GCM,
//                       ChaCha20-Poly1305, AES-CBC (SHA-1 and SHA-2 MACs);
//  - tls12-ecdhe-rsa-chacha20, -cbc: the same with ECDHE-RSA, an RSA key;
//  - tls12-rsa-kx:      plain RSA key exchange with AES-GCM and AES-CBC;
// and, over TLS 1.2 and 1.3, certificates of other keys and signatures:
//  - rsa-4096, rsa-8192, p-384: a key of that kind;
//  - sha384:            signed by the CA with SHA-384;
//  - sha512:            signed with SHA-512 by an RSA intermediate (sent)
//                       that the CA signs;
//  - many-names:        1,000 DNS names, the two of the case among them;
//  - empty-subject:     no subject at all, the names in a critical
//                       subjectAltName.
// Servers that a client should refuse, each otherwise like "trusted":
//  - md5:               signed with MD5, by an RSA intermediate (sent) that
//                       the CA signs;
//  - sha1:              signed by the CA with SHA-1;
//  - sha1-intermediate: signed by an intermediate (sent) that the CA signs
//                       with SHA-1;
//  - rsa-1024:          a 1024-bit RSA key;
//  - rsa-512:           a 512-bit RSA key, over TLS 1.2 alone (TLS 1.3's
//                       RSA-PSS needs a longer one);
//  - cn-only:           no subjectAltName: the host in the Common Name alone;
//  - cn-not-san:        the host in the Common Name, other.pano.example alone
//                       in the subjectAltName;
//  - dhe-1024, dhe-2048: an RSA key, over TLS 1.2 with DHE-RSA-AES128-GCM-SHA256
//                       alone, in a 1024-bit group (RFC 5114's) or ffdhe2048;
//  - tls13-ffdhe:       over TLS 1.3 alone, with the group ffdhe2048 alone.
// The weak ones are served at OpenSSL's security level 0, which takes them.
// Every other case speaks TLS 1.2 and 1.3 with OpenSSL's default suites.
// Each intermediate serves one case only, so that a client that keeps what it
// fetched for one case learns nothing for another. The silent port is a second
// loopback listener that takes every connection and never reads or answers
// (until the front goes): a client that fetches from there waits.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace panofetch::sample {

// The protocol versions and TLS 1.2 cipher suites of a case of the front.
struct TlsProtocol {
  int minVersion = 0;  // TLS1_2_VERSION and the like
  int maxVersion = 0;
  std::string ciphers = {};  // OpenSSL's names; empty for its defaults
  int securityLevel = 1;
  std::string groups = {};  // the key exchange groups, by OpenSSL's names; empty for its defaults
};

// How the certificate of a case is made, and with what its server end is set
// up.
struct TlsCase {
  std::string label;
  X509* issuer = nullptr;  // null: signed by itself
  EVP_PKEY* issuerKey = nullptr;
  X509* sent = nullptr;  // sent after the server's own certificate
  long validFromDays = -1;
  long validToDays = 30;
  // The subjectAltName: empty for <label>.pano.example and <label>.localhost,
  // "none" for no subjectAltName at all.
  std::string names = {};
  std::string commonName = {};  // empty: the host asked for; "none": an empty subject
  int moreNames = 0;            // DNS names added to the subjectAltName, to make it long
  std::string caIssuersUrl = {};
  std::string ocspUrl = {};
  std::string crlUrl = {};
  std::string key = "P-256";      // testing::NewKey's kind
  std::string digest = "SHA256";  // of the issuer's signature
  // An intermediate of the case's own, with a key of this kind, that
  // `issuer` signs with `intermediateDigest` and the case's certificate is
  // signed by, sent after it; empty for none.
  std::string intermediateKey = {};
  std::string intermediateDigest = "SHA256";
  std::string dhGroup = {};   // the DHE group of a DHE suite, by OpenSSL's name
  TlsProtocol protocol = {};  // the front's own where its versions are 0
};

class TlsFront {
 public:
  explicit TlsFront(int servicePort);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  int port() const { return port_; }
  int silentPort() const { return silentPort_; }
  const std::string& caPem() const { return caPem_; }  // the CA to trust

 private:
  // Takes the connections to `listener` until the front stops: served, or,
  // on the silent port, held open and never read.
  void AcceptLoop(int listener, bool silent);
  void Serve(int client);
  // Answers `head` when it asks for one of the certificates the front
  // publishes; false, having sent nothing, for any other request.
  bool AnswerPublished(int client, const std::string& head);
  // The TLS server end on `client`, or null when the handshake failed.
  SSL* AcceptTls(int client);
  // The same inside the TLS of `outer`, for a tunnel through the front as an
  // https proxy.
  SSL* AcceptTlsInside(SSL* outer);
  // The server end for `host` when its first label names a case, made at the
  // first call for that host; null for any other host.
  SSL_CTX* ContextFor(const std::string& host);
  static int ChooseCertificate(SSL* ssl, int*, void* front);

  int servicePort_;
  SSL_CTX* ctx_ = nullptr;
  // The CA and the other issuers that cases name; held for as long as the
  // front, since a case's certificate is made when it is first asked for.
  std::vector<std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>> keys_;
  std::vector<std::unique_ptr<X509, decltype(&X509_free)>> issuers_;
  std::map<std::string, TlsCase> cases_;          // by first label of the host
  std::map<std::string, TlsProtocol> protocols_;  // of the cases that have their own
  std::mutex contextsMutex_;
  std::map<std::string, SSL_CTX*> contexts_;      // by host, as ContextFor made them
  std::map<std::string, std::string> published_;  // DER forms, by path ("/aia/aia.cer")
  std::string caPem_;
  int listener_ = -1;
  int port_ = 0;
  int silentListener_ = -1;
  int silentPort_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<int> open_;
  std::vector<int> silent_;  // connections to the silent port, never read
  std::vector<std::thread> threads_;
  std::thread acceptor_;
  std::thread silentAcceptor_;
};

}  // namespace panofetch::sample
