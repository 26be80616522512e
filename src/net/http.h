// HTTP(S) GET, the only kind of request the program makes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/system_proxy.h"
#include "platform/error.h"

namespace panofetch {

struct HttpResponse {
  long status = 0;   // not looked at by the program, kept for tests and logs
  std::string body;  // decompressed when the server sent gzip
};

// Told, while a body comes in, how many bytes of it have arrived and how many
// the server announced (nullopt when it announced none).
using TransferProgress =
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

struct HttpOptions {
  std::chrono::milliseconds connectTimeout{30000};  // name lookup and TCP connect
  std::chrono::milliseconds tlsTimeout{10000};      // then the TLS handshake, on its own
  // Once connected, a transfer in which no byte arrives for this long is cut
  // off. One that keeps moving, however slowly, runs to its end: there is no
  // limit on a request as a whole.
  std::chrono::milliseconds stallTimeout{60000};
  // Bodies larger than this (after decompression) are refused as a failed read.
  std::uint64_t maxBodyBytes = std::uint64_t{512} << 20;
  // How long a request waits for the system's automatic proxy settings
  // (detection, the proxy script) before it goes on without them, for the
  // rest of the run (proxy_router.h).
  std::chrono::milliseconds automaticProxyBound{5000};
  // Test hook: a PEM bundle to trust instead of the system store, for servers
  // and https proxies (POSIX). Empty in the shipped program.
  std::string caFile;
  // Test hook: the system's proxy settings. Null in the shipped program, which
  // reads the system's own (OpenSystemProxy) where the proxy variables do not
  // choose alone (ProxySettings::VariablesAlone).
  std::shared_ptr<SystemProxy> systemProxy;
};

// A client for the whole run. Each Get behaves like a fresh client with default
// settings (no cookies, no headers of our own, gzip and only gzip asked for
// and undone, redirects followed up to ten requests in all, each hop through
// the proxy that the proxy variables name for it, or where they name none,
// the system's own settings (proxy_router.h), the proxy answered only once it asks
// who the user is (proxy_auth.h), certificates verified: by the TLS library
// in the handshake, or on Windows by the client itself before a request goes
// out, tls_check.h);
// only connections, DNS results and TLS sessions are kept between requests,
// so that several faces from one host share one handshake, and the proxies
// that have asked for Basic and taken the credentials given, which get them
// at once from then on (proxy_auth.h). Only http and https addresses with a
// host are requested, and an address goes on the wire as it stands, but for
// a host name beyond ASCII, which is looked up, sent and checked in its
// ASCII form (WireAddress).
class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // One GET of `url`. The status code is not judged: the body of every
  // response is returned, but for a proxy's own 407 as its last word (the
  // answer to the request through it, or to its tunnel's CONNECT), which is
  // the proxy's refusal and fails the request. A server's 407, through a
  // tunnel or a SOCKS proxy too, is a page; a request that fails after the
  // proxy has taken the credentials fails with what went wrong then, in
  // libcurl's words or by the stall and handshake limits. The error text
  // names the operation, the address in double quotes, then the cause, e.g.
  // `Get "https://h/x": Could not resolve host: h`; where the system's proxy
  // settings chose the route, the cause ends with what they chose, in
  // parentheses. `progress`, when given, hears of the body as it arrives.
  Result<HttpResponse> Get(const std::string& url, const TransferProgress& progress = {}) {
    return Fetch(url, progress);
  }

 protected:
  virtual Result<HttpResponse> Fetch(const std::string& url, const TransferProgress& progress) = 0;
};

std::unique_ptr<HttpClient> NewHttpClient(const HttpOptions& options = {});

}  // namespace panofetch
