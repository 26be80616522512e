// HttpClient over libcurl. One easy handle serves the whole run: curl_easy_reset
// clears every option between requests but keeps the connection, DNS and TLS
// session caches, so each request behaves like a fresh default client while
// faces from one host share a single handshake.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "net/gzip_stream.h"
#include "net/http.h"
#include "net/proxy_address.h"
#include "net/proxy_auth.h"
#include "net/proxy_logon.h"
#include "net/proxy_router.h"
#include "net/tls_check.h"
#include "net/url.h"
#include "platform/socket.h"

namespace panofetch {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRequests = 10;  // the first request and nine redirects

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

Error HandshakeTooSlow(const HttpOptions& options) {
  return Error::Fail("TLS handshake not done within " + SpanText(options.tlsTimeout));
}

// One response as it arrives. Only gzip is asked for, so only gzip is undone;
// a body under any other coding is kept as it comes.
struct Transfer {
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

  void Answered(long status) {
    if (status < 200) return;  // 1xx: the answer is still to come
    awaiting = false;
    answer = status;
    answerBeforeReady = !connectionReady;
    if (basicSent && status != 407 && AnswerFromProxy()) basicTaken = true;
  }
  // Whether the last answer is the proxy's own: every answer through an
  // HTTP proxy without a tunnel, and a tunnel's answers to its CONNECT.
  // What comes through a tunnel or a SOCKS proxy is the server's.
  bool AnswerFromProxy() const { return httpProxy && (!tunnel || answerBeforeReady); }
  // Whether the request ended with the proxy's 407: its last request, the
  // request itself or the tunnel's CONNECT, got that answer.
  bool ProxyRefused() const { return !awaiting && answer == 407 && AnswerFromProxy(); }
  // Whether the request itself (not its tunnel) got a status line.
  bool HasStatus() const { return !awaiting && !(tunnel && answerBeforeReady); }

  bool Gzipped() const {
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
};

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
             Lower(Trimmed(line.substr(0, colon))) == "content-encoding") {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty()) {
      const std::size_t comma = value.find(',');
      const std::string coding = Lower(Trimmed(value.substr(0, comma)));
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
  if (Lower(head).find("\r\nproxy-authorization: basic ") != std::string::npos) {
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

class CurlClient final : public HttpClient {
 public:
  CurlClient(const HttpOptions& options, ProxyRouter proxies, ProxyLogons logons)
      : options_(options),
        proxies_(std::move(proxies)),
        logons_(std::move(logons)),
        handle_(curl_easy_init()) {}
  ~CurlClient() override { curl_easy_cleanup(handle_); }
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  Result<HttpResponse> Fetch(const std::string& url, const TransferProgress& progress) override {
    if (handle_ == nullptr) {
      return {{}, Error::Fail("Get " + Quoted(url) + ": curl_easy_init failed")};
    }
    std::string current = url;
    std::string referrer;  // none on the first request
    for (int request = 1;; ++request) {
      Result<HttpResponse> one = GetOnce(current, referrer, progress);
      if (one.error.failed() || !IsRedirect(one.value.status)) return one;
      char* location = nullptr;
      curl_easy_getinfo(handle_, CURLINFO_REDIRECT_URL, &location);
      if (location == nullptr) return one;  // a redirect status without a target is a page
      referrer = ReferrerOf(current);
      current = location;
      if (request == kMaxRequests) {
        return {{}, Error::Fail("Get " + Quoted(current) + ": stopped after 10 redirects")};
      }
    }
  }

 private:
  Result<HttpResponse> GetOnce(const std::string& url, const std::string& referrer,
                               const TransferProgress& progress) {
    if (Error bad = CheckRequestAddress(url); bad.failed()) {
      return {{}, Error::Fail("Get " + Quoted(url) + ": " + bad.message())};
    }
    // What goes out, and what decides where it goes, takes the address as it
    // goes on the wire, a host name beyond ASCII in its ASCII form; every
    // text names it as it was given.
    const Result<std::string> onTheWire = WireAddress(url);
    if (onTheWire.error.failed()) {
      return {{}, Error::Fail("Get " + Quoted(url) + ": " + onTheWire.error.message())};
    }
    const std::string& wire = onTheWire.value;
    // Before the transfer's clock starts: the system's proxy settings may
    // take a while to answer, and that is no part of the connection's time.
    const ProxyRoute route = proxies_.RouteFor(wire);
    // Where the proxy is, apart from the user name and password in its
    // address, which go to it alone, and only once it asks.
    ProxyAddress proxy;
    if (!route.proxy.empty()) {
      Result<ProxyAddress> read = ReadProxyAddress(route.proxy);
      if (read.error.failed()) {
        std::string cause = route.variable.empty()
                                ? read.error.message()
                                : "the proxy's address in " + route.variable + " cannot be read";
        if (!route.note.empty()) cause += " (" + route.note + ")";
        return {{}, Error::Fail("Get " + Quoted(url) + ": " + cause)};
      }
      proxy = std::move(read.value);
    }
    ProxyAuth auth = ProxyAuthFor(proxy, logons_);
    // A proxy that has asked for Basic in this run, and taken these
    // credentials, gets them at once, as browsers answer it: libcurl sends a
    // single scheme unasked.
    const bool unasked = auth.given && proxy.SpeaksHttp() && TookBasic(proxy);
    if (unasked) auth.schemes = CURLAUTH_BASIC;
    curl_easy_reset(handle_);
    const bool https = SchemeOf(url) == "https";
    Transfer transfer(handle_, options_, https, proxy.SpeaksHttp());
    transfer.progress = &progress;
    newSockets_.clear();  // sockets of kept connections are connected already
    transfer.sockets = &newSockets_;
    char message[CURL_ERROR_SIZE] = "";
    // curl's own limit on the connection phases, behind the exact ones of
    // OnProgress.
    const auto connect = options_.connectTimeout + options_.tlsTimeout;
    curl_slist* headers = curl_slist_append(nullptr, "Accept-Encoding: gzip");

    curl_easy_setopt(handle_, CURLOPT_URL, wire.c_str());
    curl_easy_setopt(handle_, CURLOPT_PATH_AS_IS, 1L);  // no dot segments removed
    curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers);
    if (!referrer.empty()) curl_easy_setopt(handle_, CURLOPT_REFERER, referrer.c_str());
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle_, CURLOPT_SOCKOPTFUNCTION, OnSocketOpened);
    curl_easy_setopt(handle_, CURLOPT_SOCKOPTDATA, &newSockets_);
    curl_easy_setopt(handle_, CURLOPT_CLOSESOCKETFUNCTION, OnSocketClosed);
    curl_easy_setopt(handle_, CURLOPT_CLOSESOCKETDATA, &newSockets_);
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle_, CURLOPT_VERBOSE, 1L);  // to the debug function alone
    curl_easy_setopt(handle_, CURLOPT_DEBUGFUNCTION, OnRequestSent);
    curl_easy_setopt(handle_, CURLOPT_DEBUGDATA, &transfer);
    curl_easy_setopt(handle_, CURLOPT_PREREQFUNCTION, OnConnectionReady);
    curl_easy_setopt(handle_, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    curl_easy_setopt(handle_, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(options_.maxBodyBytes));
    curl_easy_setopt(handle_, CURLOPT_PROXY, proxy.shown.c_str());  // "" means: no proxy
    curl_easy_setopt(handle_, CURLOPT_NOPROXY, route.noProxy.c_str());
    if (auth.schemes != 0) curl_easy_setopt(handle_, CURLOPT_PROXYAUTH, auth.schemes);
    if (auth.given) {
      curl_easy_setopt(handle_, CURLOPT_PROXYUSERNAME, auth.user.c_str());
      curl_easy_setopt(handle_, CURLOPT_PROXYPASSWORD, auth.password.c_str());
    } else if (auth.logon) {
      // No user name and no password: the user's own logon (SSPI, GSS-API).
      curl_easy_setopt(handle_, CURLOPT_PROXYUSERPWD, ":");
    }
    // Who checks the server: OpenSSL in the handshake, or on Windows the
    // program alone, in OnConnectionReady (tls_check.h).
    handshakeChecks_ = {
        .allowance = options_.tlsTimeout, .connected = &transfer.connected, .refusal = {}};
    SetServerCheckOptions(handle_, &handshakeChecks_);
    if (!options_.caFile.empty()) {
      curl_easy_setopt(handle_, CURLOPT_CAINFO, options_.caFile.c_str());
      curl_easy_setopt(handle_, CURLOPT_PROXY_CAINFO, options_.caFile.c_str());
    }

    const CURLcode code = curl_easy_perform(handle_);
    curl_slist_free_all(headers);
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    if (transfer.basicTaken && auth.given) basicTaken_[proxy.shown] = *proxy.credentials;
    // The proxy's refusal, not a page: over http its 407 is the answer to the
    // request, over https the answer to the tunnel's CONNECT.
    if (transfer.ProxyRefused()) {
      if (unasked) {
        // Refused the Basic that it once took: asked again from the start,
        // the proxy says what it wants now, and the refusal what was tried.
        basicTaken_.erase(proxy.shown);
        return GetOnce(url, referrer, progress);
      }
      long offered = 0;
      curl_easy_getinfo(handle_, CURLINFO_PROXYAUTH_AVAIL, &offered);
      std::string cause =
          ProxyRefusal(proxy, route.variable, auth, logons_, static_cast<unsigned long>(offered));
      if (!route.note.empty()) cause += " (" + route.note + ")";
      return {{}, Error::Fail("Get " + Quoted(url) + ": " + cause)};
    }
    if (code == CURLE_OK && transfer.gzip) transfer.failure = transfer.gzip->Finish();
    if (code == CURLE_OK && transfer.failure.ok()) {
      return {{status, std::move(transfer.body)}, {}};
    }

    std::string cause = message[0] != '\0' ? message : curl_easy_strerror(code);
    if (transfer.overLimit || code == CURLE_FILESIZE_EXCEEDED) {
      cause = "body larger than " + std::to_string(options_.maxBodyBytes) + " bytes";
    } else if (transfer.failure.failed()) {
      cause = transfer.failure.message();
    } else if (handshakeChecks_.refusal.failed()) {
      cause = handshakeChecks_.refusal.message();
    }
    if (!route.note.empty()) cause += " (" + route.note + ")";
    // Without a status line the request itself failed; with one, the body did.
    if (!transfer.HasStatus()) return {{}, Error::Fail("Get " + Quoted(url) + ": " + cause)};
    return {{}, Error::Fail("read body of " + Quoted(url) + ": " + cause)};
  }

  // Whether `proxy` has taken Basic with the credentials of its address in
  // this run.
  bool TookBasic(const ProxyAddress& proxy) const {
    const auto taken = basicTaken_.find(proxy.shown);
    return taken != basicTaken_.end() && proxy.credentials &&
           taken->second.user == proxy.credentials->user &&
           taken->second.password == proxy.credentials->password;
  }

  HttpOptions options_;
  ProxyRouter proxies_;
  ProxyLogons logons_;
  // The proxies that asked for Basic and took it, by ProxyAddress::shown,
  // with the credentials that they took.
  std::map<std::string, ProxyCredentials> basicTaken_;
  std::vector<curl_socket_t> newSockets_;  // see OnSocketOpened
  // The request's, which libcurl's TLS contexts reach while it runs.
  HandshakeChecks handshakeChecks_;
  CURL* handle_;
};

}  // namespace

std::unique_ptr<HttpClient> NewHttpClient(const HttpOptions& options) {
  static std::once_flag once;
  std::call_once(once, InitTlsLibrary);
  ProxySettings environment = ProxySettings::FromEnvironment();
  std::shared_ptr<SystemProxy> system = options.systemProxy;
  if (system == nullptr && !environment.VariablesAlone()) system = OpenSystemProxy();
  return std::make_unique<CurlClient>(
      options, ProxyRouter(std::move(environment), std::move(system), options.automaticProxyBound),
      ThisSystemsProxyLogons());
}

}  // namespace panofetch
