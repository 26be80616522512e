#include "platform/proxy_address.h"

#include <curl/curl.h>

#include <memory>

namespace panofetch {
namespace {

struct FreeUrl {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// A part of `url`, "" where it has none.
std::string Part(CURLU* url, CURLUPart which, unsigned int flags = 0) {
  char* part = nullptr;
  std::string text;
  if (curl_url_get(url, which, &part, flags) == CURLUE_OK && part != nullptr) text = part;
  // Freed only after the text is copied; curl_free takes null when the part was missing.
  curl_free(part);
  return text;
}

}  // namespace

Result<ProxyAddress> ReadProxyAddress(std::string_view proxy) {
  const std::unique_ptr<CURLU, FreeUrl> url(curl_url());
  const std::string text(proxy);
  // The flags with which libcurl reads CURLOPT_PROXY.
  if (url == nullptr || curl_url_set(url.get(), CURLUPART_URL, text.c_str(),
                                     CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) != CURLUE_OK) {
    return {{}, Error::Fail("the proxy's address cannot be read")};
  }
  ProxyAddress address;
  const std::string scheme = Part(url.get(), CURLUPART_SCHEME);
  std::string port = Part(url.get(), CURLUPART_PORT);
  if (port.empty()) port = scheme == "https" ? "443" : "1080";
  address.shown = scheme + "://" + Part(url.get(), CURLUPART_HOST) + ":" + port;
  char* user = nullptr;
  // Asked for directly, since Part returns "" both for a missing user and for an empty one.
  if (curl_url_get(url.get(), CURLUPART_USER, &user, CURLU_URLDECODE) == CURLUE_OK &&
      user != nullptr) {
    address.credentials =
        ProxyCredentials{user, Part(url.get(), CURLUPART_PASSWORD, CURLU_URLDECODE)};
  }
  curl_free(user);
  return {std::move(address), {}};
}

}  // namespace panofetch
