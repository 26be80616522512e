/*
 * Asks the kernel afresh on each call and keeps no state.
 */
#include <sys/socket.h>
#include <unistd.h>

#include "platform/socket.h"

namespace panofetch {

bool SocketConnected(std::intptr_t socket) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  // Until the connect completes, getpeername fails, so its result alone answers.
  return ::getpeername(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

bool CloseSocket(std::intptr_t socket) { return ::close(static_cast<int>(socket)) == 0; }

}  // namespace panofetch
