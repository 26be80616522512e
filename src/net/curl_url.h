// Addresses as libcurl's own URL parser (curl_url) reads them: the rules that
// must agree with libcurl read an address with it, by the flags with which
// libcurl reads the option that the address goes into.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace panofetch {

struct FreeCurlUrl {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, FreeCurlUrl>;

// `text` as libcurl's URL parser reads it with `flags` (CURLU_*); null where
// it refuses it.
CurlUrl ParseCurlUrl(std::string_view text, unsigned int flags);

// The part `which` of `url`, as curl_url_get gives it with `flags`; none
// where it gives none. `code`, where given, gets curl_url_get's answer.
std::optional<std::string> CurlUrlPart(CURLU* url, CURLUPart which, unsigned int flags = 0,
                                       CURLUcode* code = nullptr);

}  // namespace panofetch
