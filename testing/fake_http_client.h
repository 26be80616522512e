// An HTTP client that makes no request: it notes every address asked for and
// answers from the test.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/http.h"

namespace panofetch::testing {

class FakeHttpClient final : public HttpClient {
 public:
  using Answer = std::function<Result<HttpResponse>(const std::string& url)>;

  // Answers each GET with what `answer` gives for its address.
  explicit FakeHttpClient(Answer answer) : answer_(std::move(answer)) {}
  // Answers every GET with `reply`.
  explicit FakeHttpClient(const Result<HttpResponse>& reply)
      : answer_([reply](const std::string&) { return reply; }) {}

  std::vector<std::string> urls;  // every address asked for, in order

 protected:
  // The progress is never told anything: the body is all there at once.
  Result<HttpResponse> Fetch(const std::string& url, const TransferProgress&) override {
    urls.push_back(url);
    return answer_(url);
  }

 private:
  Answer answer_;
};

// A response with `status` and `body`.
inline Result<HttpResponse> Response(long status, std::string body) {
  return {{status, std::move(body)}, {}};
}

// A GET that failed, in the client's form: `Get "<url>": <cause>`.
inline Result<HttpResponse> FailedGet(const std::string& url, const std::string& cause) {
  return {{}, Error::Fail("Get \"" + url + "\": " + cause)};
}

}  // namespace panofetch::testing
