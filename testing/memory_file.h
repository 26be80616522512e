// A file in memory for code that reads an InputFile: the bytes are handed out
// in pieces of at most `piece` bytes, so that a reader's refills can be
// exercised too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/files.h"

namespace panofetch::testing {

class MemoryFile final : public InputFile {
 public:
  // `bytes` must outlive the file.
  explicit MemoryFile(std::string_view bytes,
                      std::size_t piece = std::numeric_limits<std::size_t>::max())
      : rest_(bytes), piece_(piece) {}

  Result<std::size_t> Read(void* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, rest_.size(), piece_});
    if (n > 0) std::memcpy(buffer, rest_.data(), n);
    rest_.remove_prefix(n);
    return {n, {}};
  }

 private:
  std::string_view rest_;
  std::size_t piece_;
};

}  // namespace panofetch::testing
