#include "testing/proxy_server.h"

#include <openssl/err.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace panofetch::testing {
namespace {

// How long a waiting thread sleeps before it looks whether the proxy ends.
constexpr std::chrono::milliseconds kWakeEvery{20};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The request in `head` (up to its blank line); false where it is malformed.
bool ParseHead(const std::string& head, ProxyRequest& request) {
  std::size_t end = head.find("\r\n");
  const std::string first = head.substr(0, end);
  const std::size_t space = first.find(' ');
  const std::size_t last = first.rfind(' ');
  if (space == std::string::npos || last == space) return false;
  request.method = first.substr(0, space);
  request.target = first.substr(space + 1, last - space - 1);
  for (std::size_t at = end + 2; at < head.size(); at = end + 2) {
    end = std::min(head.find("\r\n", at), head.size());
    const std::string line = head.substr(at, end - at);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.headers[Lower(line.substr(0, colon))] = value;
  }
  return true;
}

}  // namespace

std::string ProxyRequest::ProxyScheme() const {
  const auto given = headers.find("proxy-authorization");
  return given == headers.end() ? "" : given->second.substr(0, given->second.find(' '));
}

// A connection, plain or, once StartTls has run, over TLS; every wait gives
// up when the proxy ends.
class ProxyServer::Channel {
 public:
  Channel(Socket socket, const std::atomic<bool>& stopping)
      : socket_(socket), stopping_(stopping) {}
  ~Channel() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    ERR_clear_error();
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  bool StartTls(SSL_CTX* tls) {
    if (tls == nullptr) return false;
    ssl_ = SSL_new(tls);
    SSL_set_fd(ssl_, static_cast<int>(socket_));
    return Retried([&] { return SSL_accept(ssl_); }) > 0;
  }

  // Appends what comes next to `buffer`; false at the end of the connection.
  bool More(std::string& buffer) {
    char chunk[4096];
    if (ssl_ != nullptr) {
      const int n = Retried([&] { return SSL_read(ssl_, chunk, sizeof chunk); });
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    while (!stopping_) {
      const long n = Receive(socket_, chunk, sizeof chunk);
      if (n > 0) {
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
      }
      if (n != kNothingYet) return false;
      WaitReadable(socket_, kWakeEvery);
    }
    return false;
  }

  bool Write(const std::string& data) {
    if (ssl_ != nullptr) {
      return Retried([&] { return SSL_write(ssl_, data.data(), static_cast<int>(data.size())); }) ==
             static_cast<int>(data.size());
    }
    for (std::size_t sent = 0; sent < data.size();) {
      const long n = Send(socket_, data.data() + sent, data.size() - sent);
      if (n < 0 || stopping_) return false;
      if (n == 0) WaitWritable(socket_, kWakeEvery);
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  // `call`'s result, called again while OpenSSL waits for the socket.
  template <typename Call>
  int Retried(const Call& call) {
    while (!stopping_) {
      const int n = call();
      if (n > 0) return n;
      const int error = SSL_get_error(ssl_, n);
      if (error == SSL_ERROR_WANT_READ) {
        WaitReadable(socket_, kWakeEvery);
      } else if (error == SSL_ERROR_WANT_WRITE) {
        WaitWritable(socket_, kWakeEvery);
      } else {
        return n;
      }
    }
    return 0;
  }

  Socket socket_;
  const std::atomic<bool>& stopping_;
  SSL* ssl_ = nullptr;
};

ProxyServer::ProxyServer(ProxyHandler handler, X509* certificate, EVP_PKEY* key)
    : handler_(std::move(handler)) {
  if (certificate != nullptr) {
    tls_ = SSL_CTX_new(TLS_server_method());
    if (tls_ == nullptr || SSL_CTX_use_certificate(tls_, certificate) != 1 ||
        SSL_CTX_use_PrivateKey(tls_, key) != 1) {
      throw std::runtime_error("no TLS context for the proxy's tunnels");
    }
  }
  listener_ = ListenOnLoopback(port_);
  if (listener_ == kNoSocket) throw std::runtime_error("cannot listen on loopback");
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ProxyServer::~ProxyServer() {
  stopping_ = true;
  Shutdown(listener_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Socket socket : open_) Shutdown(socket);
  }
  acceptor_.join();
  for (std::thread& thread : threads_) thread.join();
  Close(listener_);
  if (tls_ != nullptr) SSL_CTX_free(tls_);
}

std::vector<ProxyRequest> ProxyServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void ProxyServer::AcceptLoop() {
  while (!stopping_) {
    if (!WaitReadable(listener_, kWakeEvery)) continue;
    const Socket socket = Accept(listener_);
    if (socket == kNoSocket) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      Close(socket);
      return;
    }
    open_.push_back(socket);
    threads_.emplace_back([this, socket] { Serve(socket); });
  }
}

void ProxyServer::Serve(Socket connection) {
  {
    Channel channel(connection, stopping_);
    std::string buffer;
    if (channel.More(buffer)) {
      if (buffer[0] != '\x05') {
        ServeHttp(channel, buffer, false);
      } else if (ServeSocks(channel, buffer)) {
        ServeHttp(channel, buffer, true);
      }
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  open_.erase(std::remove(open_.begin(), open_.end(), connection), open_.end());
  Close(connection);
}

void ProxyServer::ServeHttp(Channel& channel, std::string& buffer, bool toServer) {
  for (;;) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!channel.More(buffer)) return;
    }
    ProxyRequest request;
    request.toServer = toServer;
    const bool parsed = ParseHead(buffer.substr(0, end), request);
    buffer.erase(0, end + 4);
    if (!parsed) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    const ProxyAnswer answer = handler_(request);
    if (answer.status != 0) {
      std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " Status\r\n";
      if (request.method != "CONNECT" || answer.status / 100 != 2) {
        reply += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
      }
      for (const auto& [name, value] : answer.headers) reply += name + ": " + value + "\r\n";
      reply += "\r\n" + answer.body;
      if (!channel.Write(reply)) return;
    }
    if (answer.then == ProxyAnswer::Then::kClose) return;
    if (answer.then == ProxyAnswer::Then::kHold) {
      while (!stopping_) std::this_thread::sleep_for(kWakeEvery);
      return;
    }
    if (request.method == "CONNECT" && answer.status / 100 == 2) {
      if (!buffer.empty() || !channel.StartTls(tls_)) return;
      toServer = true;
    }
  }
}

// SOCKS5 (RFC 1928) as libcurl speaks it for socks5h://: a greeting, which
// gets "no authentication", then a CONNECT to a host name, which succeeds.
bool ProxyServer::ServeSocks(Channel& channel, std::string& buffer) {
  const auto have = [&](std::size_t bytes) {
    while (buffer.size() < bytes) {
      if (!channel.More(buffer)) return false;
    }
    return true;
  };
  if (!have(2) || !have(2 + static_cast<unsigned char>(buffer[1]))) return false;
  buffer.erase(0, 2 + static_cast<unsigned char>(buffer[1]));
  if (!channel.Write(std::string("\x05\x00", 2))) return false;
  // VER CMD RSV ATYP=3 LEN HOST PORT
  if (!have(5) || buffer[1] != '\x01' || buffer[3] != '\x03') return false;
  const std::size_t length = 5 + static_cast<unsigned char>(buffer[4]) + 2;
  if (!have(length)) return false;
  buffer.erase(0, length);
  return channel.Write(std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
}

}  // namespace panofetch::testing
