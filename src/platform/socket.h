// The little the HTTP client needs to know of the sockets libcurl opens: when
// one has connected, so that the TLS handshake can be held to a limit of its
// own. A socket is an fd on POSIX and a SOCKET on Windows. And an IPv6
// address as the system reads one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace panofetch {

// Whether `socket` has a peer: its connect has completed.
bool SocketConnected(std::intptr_t socket);

// Closes `socket`; false when that failed.
bool CloseSocket(std::intptr_t socket);

// `text` as the 16 bytes of an IPv6 address, as the system's inet_pton reads
// one ("::1", "2001:db8::1", "::ffff:127.0.0.1"; no brackets, no zone); none
// where it is not one.
std::optional<std::array<std::uint8_t, 16>> Ipv6Address(std::string_view text);

}  // namespace panofetch
