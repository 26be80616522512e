/*
 * Gives a loopback server its listener, connections and byte transfers over BSD sockets.
 * Connections from Accept are non-blocking, so a caller pairs Receive and Send with the matching
 * wait. Shutdown leaves the descriptor open; Close releases it.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/socket.h"

namespace panofetch::testing {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return addr;
}

}  // namespace

Socket ListenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Port 0 asks the system for a free port, and getsockname then overwrites `addr` with the one
  // chosen. On failure `port` is left alone.
  sockaddr_in addr = Loopback(0);
  socklen_t length = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

Socket Accept(Socket listener) {
  // accept4 sets both flags as it makes the descriptor, so no fork in another thread can come in
  // between. The listener itself blocks.
  const int fd =
      ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return kNoSocket;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

namespace {

bool Wait(Socket socket, short events, std::chrono::milliseconds span) {
  // poll reports hang-ups and errors unasked, so they count as ready. A timeout (0) and a failed
  // poll (-1) both give false; a negative span would wait without limit.
  pollfd entry{static_cast<int>(socket), events, 0};
  return ::poll(&entry, 1, static_cast<int>(span.count())) > 0;
}

}  // namespace

bool WaitReadable(Socket socket, std::chrono::milliseconds span) {
  return Wait(socket, POLLIN, span);
}

bool WaitWritable(Socket socket, std::chrono::milliseconds span) {
  return Wait(socket, POLLOUT, span);
}

long Receive(Socket socket, char* buffer, std::size_t size) {
  // `size` must be above 0: an empty buffer gives 0, which reads as the peer's end.
  const ssize_t n = ::recv(static_cast<int>(socket), buffer, size, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return kNothingYet;
  return n < 0 ? -1 : static_cast<long>(n);
}

long Send(Socket socket, const char* data, std::size_t size) {
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE. Part of
  // the data may go out, and the caller sends the rest.
  const ssize_t n = ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  return n < 0 ? -1 : static_cast<long>(n);
}

void Shutdown(Socket socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

void Close(Socket socket, bool reset) {
  if (reset) {
    linger abort{1, 0};  // close() then sends RST instead of FIN
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  ::close(static_cast<int>(socket));
}

}  // namespace panofetch::testing
