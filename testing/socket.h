// The few socket calls the loopback test server makes, over BSD sockets on
// POSIX and Winsock on Windows. A socket is an fd on POSIX and a SOCKET on
// Windows, carried as an integer either way.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace panofetch::testing {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A socket listening on 127.0.0.1 at a port the system chose, and that port;
// kNoSocket when it cannot be had. Starts the socket library on first use.
Socket ListenOnLoopback(int& port);

// The next connection on `listener`, with Nagle's delay turned off (a reply's
// head and body go out in separate writes); kNoSocket on failure. The socket
// does not block: a caller waits with WaitReadable and WaitWritable, in
// slices short enough to notice when it is to stop (a blocking send under
// Wine may never notice that the peer has gone).
Socket Accept(Socket listener);

// Whether `socket` becomes readable (or ends) within `span`.
bool WaitReadable(Socket socket, std::chrono::milliseconds span);
// Whether `socket` becomes writable (or fails) within `span`.
bool WaitWritable(Socket socket, std::chrono::milliseconds span);

inline constexpr long kNothingYet = -2;

// Bytes received into `buffer`: > 0 for data, 0 at the peer's end,
// kNothingYet when none has arrived, -1 on error.
long Receive(Socket socket, char* buffer, std::size_t size);

// Bytes of `data` sent, 0 when none fit for now, -1 on error.
long Send(Socket socket, const char* data, std::size_t size);

// Ends both directions.
void Shutdown(Socket socket);

// Closes `socket`; with `reset`, the peer gets a TCP reset instead of an
// orderly end.
void Close(Socket socket, bool reset = false);

}  // namespace panofetch::testing
