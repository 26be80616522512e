// HttpClient over libcurl. One easy handle serves the whole run: curl_easy_reset
// clears every option between requests but keeps the connection, DNS and TLS
// session caches, so each request behaves like a fresh default client while
// faces from one host share a single handshake.
#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "net/http.h"
#include "net/proxy_address.h"
#include "net/proxy_auth.h"
#include "net/proxy_logon.h"
#include "net/proxy_router.h"
#include "net/tls_check.h"
#include "net/transfer.h"
#include "net/url.h"

namespace panofetch {
namespace {

constexpr int kMaxRequests = 10;  // the first request and nine redirects

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// `cause`, and after it, in parentheses, where the route came from when that
// needs saying (ProxyRoute::note).
std::string WithNote(std::string cause, const ProxyRoute& route) {
  if (route.note.empty()) return cause;
  cause += " (";
  cause += route.note;
  cause += ')';
  return cause;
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
        return {{}, Error::Fail("Get " + Quoted(url) + ": " + WithNote(cause, route))};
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
    SetTransferCallbacks(transfer);
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    curl_easy_setopt(handle_, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(options_.maxBodyBytes));
    curl_easy_setopt(handle_, CURLOPT_PROXY, proxy.shown.c_str());  // "" means: no proxy
    curl_easy_setopt(handle_, CURLOPT_NOPROXY, route.noProxy.c_str());
    if (auth.schemes != 0) curl_easy_setopt(handle_, CURLOPT_PROXYAUTH, auth.schemes);
    if (auth.given) {
      curl_easy_setopt(handle_, CURLOPT_PROXYUSERNAME, auth.credentials.user.c_str());
      curl_easy_setopt(handle_, CURLOPT_PROXYPASSWORD, auth.credentials.password.c_str());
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
      return {{}, Error::Fail("Get " + Quoted(url) + ": " + WithNote(cause, route))};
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
    cause = WithNote(std::move(cause), route);
    // Without a status line the request itself failed; with one, the body did.
    if (!transfer.HasStatus()) return {{}, Error::Fail("Get " + Quoted(url) + ": " + cause)};
    return {{}, Error::Fail("read body of " + Quoted(url) + ": " + cause)};
  }

  // Whether `proxy` has taken Basic with the credentials of its address in
  // this run.
  bool TookBasic(const ProxyAddress& proxy) const {
    const auto taken = basicTaken_.find(proxy.shown);
    return taken != basicTaken_.end() && proxy.credentials && taken->second == *proxy.credentials;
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
