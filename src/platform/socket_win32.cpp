/*
 * Puts both requests to Winsock, which the process must have started beforehand.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/socket.h"

namespace panofetch {

bool SocketConnected(std::intptr_t socket) {
  sockaddr_storage peer{};
  int length = sizeof peer;
  return ::getpeername(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&peer), &length) ==
         0;
}

// A SOCKET is no C runtime descriptor, so close would not do.
bool CloseSocket(std::intptr_t socket) { return ::closesocket(static_cast<SOCKET>(socket)) == 0; }

}  // namespace panofetch
