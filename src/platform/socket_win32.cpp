/*
 * Winsock calls behind the socket helpers, with their result codes turned into bools or an empty
 * optional.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "platform/socket.h"

namespace panofetch {

// getpeername fails until the connect has completed; sockaddr_storage has room for an IPv4 or IPv6
// peer.
bool SocketConnected(std::intptr_t socket) {
  sockaddr_storage peer{};
  int length = sizeof peer;
  return ::getpeername(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&peer), &length) ==
         0;
}

bool CloseSocket(std::intptr_t socket) { return ::closesocket(static_cast<SOCKET>(socket)) == 0; }

// "::1" gives fifteen zero bytes, then 1.
std::optional<std::array<std::uint8_t, 16>> Ipv6Address(std::string_view text) {
  std::array<std::uint8_t, 16> bytes{};
  // inet_pton reads up to a NUL.
  if (text.find('\0') != std::string_view::npos ||
      ::inet_pton(AF_INET6, std::string(text).c_str(), bytes.data()) != 1) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace panofetch
