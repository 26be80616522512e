// HttpClient over libcurl. One easy handle serves the whole run: curl_easy_reset
// clears every option between requests but keeps the connection, DNS and TLS
// session caches, so each request behaves like a fresh default client while
// faces from one host share a single handshake.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/http.h"
#include "platform/proxy.h"

namespace panofetch {
namespace {

constexpr int kMaxRequests = 10;  // the first request and nine redirects

// Other 3xx statuses, such as 300 and 304, count as final answers, and Get returns them to its
// caller.
bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// State of a single request, on GetOnce's stack and reached by OnBody through CURLOPT_WRITEDATA.
// lastData starts at construction, so silence before the first byte is measured too.
struct Transfer {
  std::string body;
  std::uint64_t limit = 0;
  bool overLimit = false;
  std::chrono::steady_clock::time_point lastData = std::chrono::steady_clock::now();
};

// curl calls this with each piece of the body after undoing gzip, so the limit counts decoded
// bytes. A body of exactly the limit passes: with a limit of 100 and 90 held, 10 more are kept,
// while 11 are refused whole.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (transfer->body.size() + n > transfer->limit) {
    transfer->overLimit = true;
    return 0;  // makes curl abort the transfer with a write error
  }
  transfer->body.append(data, n);
  transfer->lastData = std::chrono::steady_clock::now();
  return n;
}

class CurlClient final : public HttpClient {
 public:
  CurlClient(const HttpOptions& options, ProxySettings proxies)
      : options_(options), proxies_(std::move(proxies)), handle_(curl_easy_init()) {}
  ~CurlClient() override { curl_easy_cleanup(handle_); }
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  // Follows redirects itself rather than through curl, so that GetOnce picks the proxy and connect
  // timeout anew for each hop's URL. Calls must not overlap, since they share one handle.
  Result<HttpResponse> Get(const std::string& url) override {
    if (handle_ == nullptr)
      return {{}, Error::Fail("Get " + Quoted(url) + ": curl_easy_init failed")};
    std::string current = url;
    for (int request = 1;; ++request) {
      Result<HttpResponse> one = GetOnce(current);
      if (one.error.failed() || !IsRedirect(one.value.status)) return one;
      char* location = nullptr;
      curl_easy_getinfo(handle_, CURLINFO_REDIRECT_URL, &location);
      if (location == nullptr) return one;  // a redirect status without a target is a page
      // The text belongs to the handle, so it is copied before the next GetOnce resets that
      // handle.
      current = location;
      if (request == kMaxRequests) {
        return {{}, Error::Fail("Get " + Quoted(current) + ": stopped after 10 redirects")};
      }
    }
  }

 private:
  Result<HttpResponse> GetOnce(const std::string& url) {
    curl_easy_reset(handle_);
    Transfer transfer;
    transfer.limit = options_.maxBodyBytes;
    char message[CURL_ERROR_SIZE] = "";
    const bool https = SchemeOf(url) == "https";
    // curl's connect timeout also covers the TLS handshake, hence the sum: 10 s and 5 s give an
    // https URL 15 s.
    const auto connect =
        options_.connectTimeout + (https ? options_.tlsTimeout : std::chrono::milliseconds(0));
    // curl takes whole seconds here, so the time is rounded up: 1500 ms becomes 2. The floor of 1
    // matters because 0 would turn the stall check off.
    const long stallSeconds =
        std::max<long>(1, static_cast<long>((options_.stallTimeout.count() + 999) / 1000));
    const std::string proxy = proxies_.ProxyFor(url);

    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle_, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    // A limit of 0 would also disable the check, so at least 1 byte/s is demanded.
    curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT,
                     static_cast<long>(std::max<std::uint64_t>(1, options_.minBytesPerSecond)));
    curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    // Lets curl refuse a body by its announced length; OnBody catches those that announce none or
    // grow when decoded.
    curl_easy_setopt(handle_, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(options_.maxBodyBytes));
    curl_easy_setopt(handle_, CURLOPT_PROXY, proxy.c_str());  // "" means: no proxy
    curl_easy_setopt(handle_, CURLOPT_NOPROXY, proxies_.noProxy.c_str());
    if (!options_.caFile.empty())
      curl_easy_setopt(handle_, CURLOPT_CAINFO, options_.caFile.c_str());

    const CURLcode code = curl_easy_perform(handle_);
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    // Any HTTP status counts as success here, 404 included; callers must look at the status.
    if (code == CURLE_OK) return {{status, std::move(transfer.body)}, {}};

    std::string cause = message[0] != '\0' ? message : curl_easy_strerror(code);
    // An abort by OnBody reaches this point as a plain write error, so the flag is needed to name
    // the real cause.
    if (transfer.overLimit || code == CURLE_FILESIZE_EXCEEDED) {
      cause = "body larger than " + std::to_string(options_.maxBodyBytes) + " bytes";
    } else if (code == CURLE_OPERATION_TIMEDOUT && status != 0) {
      // curl reports both kinds of stall as the same timeout. With 30 s allowed, a last piece 31 s
      // ago means silence, one 5 s ago a slow transfer.
      const bool silent = std::chrono::steady_clock::now() - transfer.lastData >=
                          std::chrono::seconds(stallSeconds);
      cause =
          (silent ? "no data received for "
                  : "less than " + std::to_string(options_.minBytesPerSecond) + " bytes/s for ") +
          std::to_string(stallSeconds) + " s (" + cause + ")";
    }
    // Without a status line the request itself failed; with one, the body did.
    if (status == 0) return {{}, Error::Fail("Get " + Quoted(url) + ": " + cause)};
    return {{}, Error::Fail("read body of " + Quoted(url) + ": " + cause)};
  }

  HttpOptions options_;
  ProxySettings proxies_;
  CURL* handle_;
};

}  // namespace

// call_once keeps the global setup single and ahead of the first curl_easy_init, even when threads
// create clients at once.
std::unique_ptr<HttpClient> NewHttpClient(const HttpOptions& options) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return std::make_unique<CurlClient>(options, ProxySettings::FromEnvironment());
}

}  // namespace panofetch
