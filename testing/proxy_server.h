// A proxy on 127.0.0.1 for the HTTP client's tests, which stands in for the
// servers behind it too: an HTTP proxy that ends each tunnel (CONNECT) with
// TLS itself, and on the same port a SOCKS5 proxy (no authentication, the
// server named by host name) that serves what follows as the server. Each
// request, to the proxy or through it, is answered as the handler says: with
// a reply, or with none, the connection then closed or held open until the
// proxy ends.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/socket.h"

namespace panofetch::testing {

struct ProxyRequest {
  std::string method;  // GET, CONNECT
  // As sent: to the proxy an absolute address or a CONNECT's host:port, to
  // the server a path.
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  // Whether it came through a tunnel or the SOCKS proxy, to the server.
  bool toServer = false;
  // The scheme of the request's Proxy-Authorization ("Basic"), "" for none.
  std::string ProxyScheme() const;
};

struct ProxyAnswer {
  enum class Then { kServe, kClose, kHold };
  int status = 0;  // 0: no answer at all
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string body = {};
  // After the answer: the connection serves on (through the tunnel, where a
  // CONNECT got a 2xx), is closed, or is held without a byte more.
  Then then = Then::kServe;
};

using ProxyHandler = std::function<ProxyAnswer(const ProxyRequest&)>;

class ProxyServer {
 public:
  // `certificate` and `key` are the servers' inside the tunnels; without
  // them, a tunnel closes once it is granted.
  explicit ProxyServer(ProxyHandler handler, X509* certificate = nullptr, EVP_PKEY* key = nullptr);
  ~ProxyServer();
  ProxyServer(const ProxyServer&) = delete;
  ProxyServer& operator=(const ProxyServer&) = delete;

  int port() const { return port_; }
  std::vector<ProxyRequest> Requests() const;

 private:
  class Channel;
  void AcceptLoop();
  void Serve(Socket connection);
  // Serves requests on `channel`, `buffer` holding what has come of them.
  void ServeHttp(Channel& channel, std::string& buffer, bool toServer);
  bool ServeSocks(Channel& channel, std::string& buffer);

  ProxyHandler handler_;
  SSL_CTX* tls_ = nullptr;
  Socket listener_ = kNoSocket;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<ProxyRequest> requests_;
  std::vector<Socket> open_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace panofetch::testing
