// Undoing the gzip content coding of a response body as it arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace panofetch {

class GzipStream {
 public:
  // Inflated bytes beyond `limit` in all are refused.
  explicit GzipStream(std::uint64_t limit);
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Inflates the next `bytes` of the body onto `out`. Fails on data that is
  // not gzip, or when `out` would grow past the limit (overLimit() is then
  // true). Members that follow each other are inflated one after another.
  Error Feed(std::string_view bytes, std::string& out);

  // Called once the body has ended: fails when it stopped inside a member.
  Error Finish() const;

  bool overLimit() const { return overLimit_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::uint64_t limit_;
  std::uint64_t produced_ = 0;
  bool overLimit_ = false;
};

}  // namespace panofetch
