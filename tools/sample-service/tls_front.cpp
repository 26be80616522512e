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

}  // namespace

TlsFront::TlsFront(int servicePort) : servicePort_(servicePort) {
  std::signal(SIGPIPE, SIG_IGN);
  const testing::Key caKey = testing::NewKey();
  const testing::Certificate ca = testing::NewCertificate(
      {"panofetch sample service CA", "", -1, 30, true}, caKey.get(), nullptr, nullptr);
  const testing::Key key = testing::NewKey();
  const testing::Certificate cert =
      testing::NewCertificate({kViewerHost, std::string("DNS:") + kViewerHost +
                                                ",DNS:" + kImageHost + ",DNS:" + kBackupImageHost},
                              key.get(), ca.get(), caKey.get());
  caPem_ = testing::CertificatePem(ca.get());
  ctx_ = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx_, cert.get());
  SSL_CTX_use_PrivateKey(ctx_, key.get());
  listener_ = Listen(port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TlsFront::~TlsFront() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : threads_) t.join();
  ::close(listener_);
  SSL_CTX_free(ctx_);
}

void TlsFront::AcceptLoop() {
  for (;;) {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      ::close(client);
      return;
    }
    open_.push_back(client);
    threads_.emplace_back([this, client] { Serve(client); });
  }
}

void TlsFront::Serve(int client) {
  const int service = ConnectTo(servicePort_);
  std::string head;
  char buffer[16384];
  // The first request's head tells a tunnel from a plain request.
  while (service >= 0 && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  const bool tunnel = head.rfind("CONNECT ", 0) == 0;
  SSL* ssl = nullptr;
  if (service >= 0 && tunnel) {
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, client);
    if (!SendAll(client, established.data(), established.size()) || SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      ssl = nullptr;
    }
  } else if (service >= 0 && !SendAll(service, head.data(), head.size())) {
    head.clear();
  }
  // Relay until either side is done.
  for (bool open = service >= 0 && (!tunnel || ssl != nullptr); open;) {
    pollfd fds[2] = {{client, POLLIN, 0}, {service, POLLIN, 0}};
    const bool buffered = ssl != nullptr && SSL_pending(ssl) > 0;
    if (!buffered && ::poll(fds, 2, 1000) < 0) break;
    if (stopping_) break;
    if (buffered || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const int n = ssl != nullptr ? SSL_read(ssl, buffer, sizeof buffer)
                                   : static_cast<int>(::recv(client, buffer, sizeof buffer, 0));
      open = n > 0 && SendAll(service, buffer, static_cast<std::size_t>(n));
    }
    if (open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = ::recv(service, buffer, sizeof buffer, 0);
      open = n > 0 && (ssl != nullptr ? SSL_write(ssl, buffer, static_cast<int>(n)) == n
                                      : SendAll(client, buffer, static_cast<std::size_t>(n)));
    }
  }
  if (ssl != nullptr) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  ERR_clear_error();
  if (service >= 0) ::close(service);
  std::lock_guard<std::mutex> lock(mutex_);
  open_.erase(std::find(open_.begin(), open_.end(), client));
  ::close(client);
}

}  // namespace panofetch::sample
