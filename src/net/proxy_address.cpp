#include "net/proxy_address.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace panofetch {
namespace {

struct FreeUrl {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// A part of `url`, "" where it has none.
std::string Part(CURLU* url, CURLUPart which) {
  char* part = nullptr;
  std::string text;
  if (curl_url_get(url, which, &part, 0) == CURLUE_OK && part != nullptr) text = part;
  curl_free(part);
  return text;
}

// The user name or password part of `url`, decoded; nullopt where the
// address has none. Sets `unreadable` where the part cannot be decoded
// (libcurl refuses %00 to %1F) or holds DEL.
std::optional<std::string> Credential(CURLU* url, CURLUPart which, bool& unreadable) {
  char* raw = nullptr;
  const bool present = curl_url_get(url, which, &raw, 0) == CURLUE_OK && raw != nullptr;
  curl_free(raw);
  if (!present) return std::nullopt;
  char* decoded = nullptr;
  std::string text;
  if (curl_url_get(url, which, &decoded, CURLU_URLDECODE) == CURLUE_OK && decoded != nullptr) {
    text = decoded;
  } else {
    unreadable = true;
  }
  curl_free(decoded);
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) unreadable = true;
  }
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
  bool unreadable = false;
  const std::optional<std::string> user = Credential(url.get(), CURLUPART_USER, unreadable);
  const std::optional<std::string> password = Credential(url.get(), CURLUPART_PASSWORD, unreadable);
  if (unreadable) return {{}, Error::Fail("the proxy's address cannot be read")};
  if (user) address.credentials = ProxyCredentials{*user, password.value_or("")};
  return {std::move(address), {}};
}

}  // namespace panofetch
