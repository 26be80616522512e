#include "net/proxy_address.h"

#include <optional>
#include <string>
#include <utility>

#include "net/curl_url.h"

namespace panofetch {
namespace {

// A part of `url`, "" where it has none.
std::string Part(CURLU* url, CURLUPart which) { return CurlUrlPart(url, which).value_or(""); }

// The user name or password part of `url`, decoded; nullopt where the
// address has none. Sets `unreadable` where the part cannot be decoded
// (libcurl refuses %00 to %1F) or holds DEL.
std::optional<std::string> Credential(CURLU* url, CURLUPart which, bool& unreadable) {
  if (!CurlUrlPart(url, which)) return std::nullopt;
  const std::optional<std::string> decoded = CurlUrlPart(url, which, CURLU_URLDECODE);
  if (!decoded) unreadable = true;
  const std::string text = decoded.value_or("");
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) unreadable = true;
  }
  return text;
}

}  // namespace

Result<ProxyAddress> ReadProxyAddress(std::string_view proxy) {
  // The flags with which libcurl reads CURLOPT_PROXY.
  const CurlUrl url = ParseCurlUrl(proxy, CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME);
  if (url == nullptr) return {{}, Error::Fail("the proxy's address cannot be read")};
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
