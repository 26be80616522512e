#include "net/transfer.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

#include "net/tls_check.h"
#include "net/url.h"
#include "platform/socket.h"

namespace panofetch {
namespace {

using Clock = Transfer::Clock;

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

Error HandshakeTooSlow(const HttpOptions& options) {
  return Error::Fail("TLS handshake not done within " + SpanText(options.tlsTimeout));
}

// The status code of a status line ("HTTP/1.1 407 Proxy Authentication
// Required"); 0 where it has none.
long StatusOf(std::string_view line) {
  const std::size_t space = line.find(' ');
  long status = 0;
  if (space == std::string_view::npos) return 0;
  const char* first = line.data() + space + 1;
  const auto [end, error] = std::from_chars(first, line.data() + line.size(), status);
  return error == std::errc() && end - first == 3 ? status : 0;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  transfer->lastData = Clock::now();
  if (line.starts_with("HTTP/")) {
    transfer->codings.clear();  // a new response (after 100 Continue, or a proxy's)
    transfer->headersDone = false;
    transfer->Answered(StatusOf(line));
  } else if (line == "\r\n" || line == "\n") {
    transfer->headersDone = true;
  } else if (const std::size_t colon = line.find(':');
             colon != std::string_view::npos &&
             LowerAscii(Trimmed(line.substr(0, colon))) == "content-encoding") {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty()) {
      const std::size_t comma = value.find(',');
      const std::string coding = LowerAscii(Trimmed(value.substr(0, comma)));
      if (!coding.empty()) transfer->codings.push_back(coding);
      value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!transfer->bodyStarted) {
    transfer->bodyStarted = true;
    if (transfer->Gzipped()) {
      transfer->gzip = std::make_unique<GzipStream>(transfer->options.maxBodyBytes);
    }
  }
  transfer->lastData = Clock::now();
  if (transfer->gzip) {
    Error fed = transfer->gzip->Feed(std::string_view(data, n), transfer->body);
    if (fed.failed()) {
      transfer->overLimit = transfer->gzip->overLimit();
      transfer->failure = fed;
      return 0;  // makes curl abort the transfer with a write error
    }
    return n;
  }
  if (transfer->body.size() + n > transfer->options.maxBodyBytes) {
    transfer->overLimit = true;
    return 0;
  }
  transfer->body.append(data, n);
  return n;
}

// Hears of each request as it goes out (libcurl tells only a debug
// function, and only with CURLOPT_VERBOSE): a request's head begins with its
// method, GET or a proxy's CONNECT, and a head that went out in parts goes
// on without one.
int OnRequestSent(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_HEADER_OUT) return 0;
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view head(data, size);
  if (head.starts_with("GET ") || head.starts_with("CONNECT ")) {
    transfer->awaiting = true;
    transfer->basicSent = false;
  }
  if (LowerAscii(head).find("\r\nproxy-authorization: basic ") != std::string::npos) {
    transfer->basicSent = true;
  }
  return 0;
}

// Notes each socket curl opens for a request, and forgets it when curl closes
// it (an fd may be reused at once), so that OnProgress can see when the
// connect is done: curl's own connect time is only set once TLS is done too.
// The list belongs to the client, since curl closes a kept connection's socket
// long after the request that opened it.
int OnSocketOpened(void* user, curl_socket_t socket, curlsocktype) {
  static_cast<std::vector<curl_socket_t>*>(user)->push_back(socket);
  return CURL_SOCKOPT_OK;
}

int OnSocketClosed(void* user, curl_socket_t socket) {
  auto& sockets = *static_cast<std::vector<curl_socket_t>*>(user);
  sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
  return CloseSocket(static_cast<std::intptr_t>(socket)) ? 0 : 1;
}

// Tells the caller how the body comes in, and holds each phase to its own
// limit: name lookup and connect, then the TLS handshake (curl knows only one
// limit for both), then the response, which may come as slowly as it likes
// but not stop. curl calls this at least once a second, also when nothing
// arrives.
int OnProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (*transfer->progress && transfer->headersDone) {
    (*transfer->progress)(static_cast<std::uint64_t>(received),
                          total > 0 ? std::optional<std::uint64_t>(total) : std::nullopt);
  }
  const Clock::time_point now = Clock::now();
  const HttpOptions& options = transfer->options;
  if (!transfer->ready) {
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    // Connected, or reusing a connection.
    if (pretransfer > 0 || transfer->bodyStarted) {
      transfer->ready = true;
      transfer->lastData = std::max(transfer->lastData, now);
    }
  }
  if (transfer->ready) {
    if (now - transfer->lastData < options.stallTimeout) return 0;
    transfer->failure = Error::Fail("no data received for " + SpanText(options.stallTimeout));
    return 1;
  }
  if (!transfer->connected) {
    for (const curl_socket_t socket : *transfer->sockets) {
      if (SocketConnected(static_cast<std::intptr_t>(socket))) transfer->connected = now;
    }
  }
  if (!transfer->connected && now - transfer->started > options.connectTimeout) {
    transfer->failure = Error::Fail("no connection within " + SpanText(options.connectTimeout));
    return 1;
  }
  if (transfer->connected && transfer->https && now - *transfer->connected > options.tlsTimeout) {
    transfer->failure = HandshakeTooSlow(options);
    return 1;
  }
  return 0;
}

// Called once the connection is ready, TLS included, before the request goes
// out on it. An https request goes out only to a server that passes the
// platform's own check of its certificate, which counts as part of the
// handshake: it has what is left of the TLS allowance, and a check that runs
// past it fails the request as a slow handshake does. A kept connection's
// check has an allowance of its own. Every request is checked, on a kept
// connection too, whatever curl does with the connection of a request
// refused here (it closes it).
int OnConnectionReady(void* user, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->connectionReady = true;
  if (!transfer->https) return CURL_PREREQFUNC_OK;
  const Clock::time_point deadline =
      transfer->connected.value_or(Clock::now()) + transfer->options.tlsTimeout;
  Error refused = CheckServerCertificate(transfer->handle, deadline);
  if (refused.ok()) return CURL_PREREQFUNC_OK;
  transfer->failure =
      Clock::now() >= deadline ? HandshakeTooSlow(transfer->options) : std::move(refused);
  return CURL_PREREQFUNC_ABORT;
}

}  // namespace

void Transfer::Answered(long status) {
  if (status < 200) return;  // 1xx: the answer is still to come
  awaiting = false;
  answer = status;
  answerBeforeReady = !connectionReady;
  if (basicSent && status != 407 && AnswerFromProxy()) basicTaken = true;
}

bool Transfer::Gzipped() const {
  std::size_t gzips = 0, others = 0;
  for (const std::string& coding : codings) {
    if (coding == "gzip" || coding == "x-gzip") {
      ++gzips;
    } else if (coding != "identity") {
      ++others;
    }
  }
  return gzips == 1 && others == 0;
}

void SetTransferCallbacks(Transfer& transfer) {
  CURL* handle = transfer.handle;
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, OnSocketOpened);
  curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, transfer.sockets);
  curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, OnSocketClosed);
  curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, transfer.sockets);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);  // to the debug function alone
  curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, OnRequestSent);
  curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, OnConnectionReady);
  curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);
}

}  // namespace panofetch
