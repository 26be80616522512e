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
// service too, which knows none of these hosts.
//  - trusted:           signed by the CA, for the host;
//  - self-signed:       signed by itself, for the host;
//  - unknown-issuer:    signed by a CA that nobody trusts, which is not sent;
//  - unknown-root:      the same, with that CA's certificate sent as well;
//  - expired:           signed by the CA, for the host, its time over;
//  - wrong-name:        signed by the CA, for other.pano.example only;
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
// Every other case speaks TLS 1.2 and 1.3 with OpenSSL's default suites.
// Each intermediate serves one case only, so that a client that keeps what it
// fetched for one case learns nothing for another. The silent port is a second
// loopback listener that takes every connection and never reads or answers
// (until the front goes): a client that fetches from there waits.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

namespace panofetch::sample {

// The protocol versions and TLS 1.2 cipher suites of a case of the front.
struct TlsProtocol {
  int minVersion = 0;  // TLS1_2_VERSION and the like
  int maxVersion = 0;
  std::string ciphers = {};  // OpenSSL's names; empty for its defaults
  int securityLevel = 1;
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

  int servicePort_;
  SSL_CTX* ctx_ = nullptr;
  std::map<std::string, SSL_CTX*> cases_;         // by first label of the host
  std::map<std::string, TlsProtocol> protocols_;  // of the cases that have their own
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
