/*
 * Turns libcurl's URL handles and strings into owned C++ values, an owning pointer and copied
 * text.
 */
#include "net/curl_url.h"

namespace panofetch {

CurlUrl ParseCurlUrl(std::string_view text, unsigned int flags) {
  CurlUrl url(curl_url());
  // curl_url_set reads up to a NUL, which a string_view need not have.
  const std::string address(text);
  if (url == nullptr ||
      curl_url_set(url.get(), CURLUPART_URL, address.c_str(), flags) != CURLUE_OK) {
    return nullptr;
  }
  return url;
}

std::optional<std::string> CurlUrlPart(CURLU* url, CURLUPart which, unsigned int flags,
                                       CURLUcode* code) {
  char* part = nullptr;
  const CURLUcode got = curl_url_get(url, which, &part, flags);
  if (code != nullptr) *code = got;
  std::optional<std::string> text;
  if (got == CURLUE_OK && part != nullptr) text = part;
  // Only after the copy above; curl_free accepts the null of a failed get.
  curl_free(part);
  return text;
}

}  // namespace panofetch
