// One response as libcurl brings it in, and the callbacks that keep it: what
// has arrived, who answered what, and the limit of each phase of the
// request.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/gzip_stream.h"
#include "net/http.h"
#include "platform/error.h"

namespace panofetch {

// One response as it arrives. Only gzip is asked for, so only gzip is undone;
// a body under any other coding is kept as it comes.
struct Transfer {
  using Clock = std::chrono::steady_clock;

  Transfer(CURL* curl, const HttpOptions& limits, bool secure, bool throughHttpProxy)
      : handle(curl),
        options(limits),
        https(secure),
        httpProxy(throughHttpProxy),
        tunnel(secure && throughHttpProxy) {}

  CURL* handle;
  const HttpOptions& options;
  bool https;
  bool httpProxy;  // through a proxy that answers for itself (ProxyAddress::SpeaksHttp)
  bool tunnel;     // through its CONNECT tunnel
  Clock::time_point started = Clock::now();
  // When a byte last came in, or when the connection was ready for the
  // response when none has yet.
  Clock::time_point lastData = started;
  bool ready = false;  // connected, and past the TLS handshake
  const TransferProgress* progress = nullptr;
  std::vector<curl_socket_t>* sockets = nullptr;  // opened for this request, still open
  std::optional<Clock::time_point> connected;     // when one of them first had a peer
  std::vector<std::string> codings;               // Content-Encoding of the response, in order
  std::unique_ptr<GzipStream> gzip;  // made at the first body byte when the coding is gzip
  bool headersDone = false;          // of the response now coming in
  bool bodyStarted = false;
  std::string body;
  Error failure;  // why the transfer was aborted from a callback
  bool overLimit = false;

  // Who answered what. libcurl keeps the status of a first round (the
  // proxy's 407) when a later round gets no answer, so the client follows
  // the exchange itself: each request that goes out (OnRequestSent), a
  // tunnel's CONNECTs included, and each answer's status line (OnHeader).
  // Answers that come before the connection is ready (OnConnectionReady)
  // are the tunnel's; later ones are the server's.
  bool connectionReady = false;
  bool awaiting = true;  // the last request that went out has no answer yet
  long answer = 0;       // the status of the last answer
  bool answerBeforeReady = false;
  bool basicSent = false;   // the last request carried Proxy-Authorization: Basic
  bool basicTaken = false;  // and the proxy answered it with other than 407

  // Notes the status line of an answer.
  void Answered(long status);
  // Whether the last answer is the proxy's own: every answer through an
  // HTTP proxy without a tunnel, and a tunnel's answers to its CONNECT.
  // What comes through a tunnel or a SOCKS proxy is the server's.
  bool AnswerFromProxy() const { return httpProxy && (!tunnel || answerBeforeReady); }
  // Whether the request ended with the proxy's 407: its last request, the
  // request itself or the tunnel's CONNECT, got that answer.
  bool ProxyRefused() const { return !awaiting && answer == 407 && AnswerFromProxy(); }
  // Whether the request itself (not its tunnel) got a status line.
  bool HasStatus() const { return !awaiting && !(tunnel && answerBeforeReady); }

  // Whether the response is coded in gzip once, and in nothing else but
  // identity.
  bool Gzipped() const;
};

// Gives `transfer.handle` (after each curl_easy_reset) the callbacks that
// fill `transfer` as the response comes in, tell `*transfer.progress` of the
// body, note the sockets opened in `*transfer.sockets`, hold each phase to
// its limit, and check the server before a request goes out to it.
void SetTransferCallbacks(Transfer& transfer);

}  // namespace panofetch
