// Error values and results: how every fallible operation reports back.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

namespace panofetch {

// Either none (success) or a failure with a message text. Callers decide
// whether and how to print it.
class Error {
 public:
  Error() = default;

  static Error Fail(std::string message) {
    Error e;
    e.failed_ = true;
    e.message_ = std::move(message);
    return e;
  }

  bool ok() const { return !failed_; }
  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }

 private:
  bool failed_ = false;
  std::string message_;
};

// A result travelling together with its error value. When `error` is a
// failure, `value` holds its empty value.
template <typename T>
struct Result {
  T value{};
  Error error;
};

// `text` in double quotes, as error texts quote the names and addresses they
// are about.
inline std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

// A span of time as error texts give it: "10 s", or "1500 ms" where the span
// is no whole number of seconds.
inline std::string SpanText(std::chrono::milliseconds span) {
  if (span.count() % 1000 == 0) return std::to_string(span.count() / 1000) + " s";
  return std::to_string(span.count()) + " ms";
}

}  // namespace panofetch
