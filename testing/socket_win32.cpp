/*
 * Carries a loopback server's listener, connections and transfers over Winsock. Making the
 * listener starts the library, so ListenOnLoopback comes before the other calls. SOCKET is
 * unsigned, so failures are tested against INVALID_SOCKET and turned into kNoSocket. Accepted
 * sockets do not block, and WSAEWOULDBLOCK becomes the result for nothing received or nothing sent
 * yet.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "testing/socket.h"

namespace panofetch::testing {
namespace {

// Winsock is started once for the process and left running.
void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port));
  return addr;
}

// A new TCP socket that no child process inherits.
SOCKET NewSocket() {
  // Other Winsock calls fail until WSAStartup has run, so it comes first.
  StartWinsock();
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

}  // namespace

Socket ListenOnLoopback(int& port) {
  const SOCKET s = NewSocket();
  if (s == INVALID_SOCKET) return kNoSocket;
  // Bound to port 0, the socket gets a free port from the system, which getsockname writes back
  // into `addr`.
  sockaddr_in addr = Loopback(0);
  int length = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 64) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  port = ntohs(addr.sin_port);
  return static_cast<Socket>(s);
}

Socket Accept(Socket listener) {
  const SOCKET s = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNoSocket;
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  // accept() takes no flags, so non-blocking mode is set here, before the socket is handed out.
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return static_cast<Socket>(s);
}

namespace {

bool Wait(Socket socket, SHORT events, std::chrono::milliseconds span) {
  WSAPOLLFD entry{static_cast<SOCKET>(socket), events, 0};
  // A timeout (0) and SOCKET_ERROR (-1) both give false.
  return ::WSAPoll(&entry, 1, static_cast<INT>(span.count())) > 0;
}

// Winsock takes lengths as int. A size of 0xC0000000 would turn negative in the cast, so it is cut
// to 0x40000000; Receive and Send then report at most that many bytes, and the caller goes on from
// there.
int Chunk(std::size_t size) { return size > 0x40000000 ? 0x40000000 : static_cast<int>(size); }

}  // namespace

bool WaitReadable(Socket socket, std::chrono::milliseconds span) {
  return Wait(socket, POLLRDNORM, span);
}

bool WaitWritable(Socket socket, std::chrono::milliseconds span) {
  return Wait(socket, POLLWRNORM, span);
}

long Receive(Socket socket, char* buffer, std::size_t size) {
  const int n = ::recv(static_cast<SOCKET>(socket), buffer, Chunk(size), 0);
  if (n == SOCKET_ERROR) return ::WSAGetLastError() == WSAEWOULDBLOCK ? kNothingYet : -1;
  return n;
}

long Send(Socket socket, const char* data, std::size_t size) {
  const int n = ::send(static_cast<SOCKET>(socket), data, Chunk(size), 0);
  if (n == SOCKET_ERROR) return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
  return n;
}

void Shutdown(Socket socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

void Close(Socket socket, bool reset) {
  // The option must be set before closesocket(), which acts on it.
  if (reset) {
    linger abort{1, 0};  // closesocket() then sends RST instead of FIN
    ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char*>(&abort), sizeof abort);
  }
  ::closesocket(static_cast<SOCKET>(socket));
}

}  // namespace panofetch::testing
