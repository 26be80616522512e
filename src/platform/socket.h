// The little the HTTP client needs to know of the sockets libcurl opens: when
// one has connected, so that the TLS handshake can be held to a limit of its
// own. A socket is an fd on POSIX and a SOCKET on Windows.
#pragma once

#include <cstdint>

namespace panofetch {

// Whether `socket` has a peer: its connect has completed.
bool SocketConnected(std::intptr_t socket);

// Closes `socket`; false when that failed.
bool CloseSocket(std::intptr_t socket);

}  // namespace panofetch
