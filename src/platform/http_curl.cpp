#include <curl/curl.h>

#include "platform/http.h"

namespace panofetch {
namespace {

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(const HttpOptions& options) : options_(options) {}
  Result<HttpResponse> Get(const std::string& url) override {
    return {{}, Error::Fail("Get \"" + url + "\": not implemented")};
  }

 private:
  HttpOptions options_;
};

}  // namespace

std::unique_ptr<HttpClient> NewHttpClient(const HttpOptions& options) {
  return std::make_unique<CurlClient>(options);
}

}  // namespace panofetch
