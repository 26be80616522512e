// Raw bytes through the JPEG check, from memory. The verdict must not depend
// on how the bytes arrive, so each input is checked twice: in one piece, and
// in small pieces of a size taken from the input. The limits are tighter than
// the program's, so that one input stays well within a second under the
// sanitizers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "export/jpeg_check.h"
#include "fuzz_check.h"

namespace {

class MemoryFile final : public panofetch::InputFile {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}

  panofetch::Result<std::size_t> Read(void* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, size_ - at_, piece_});
    if (n > 0) std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return {n, {}};
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

}  // namespace

const panofetch::JpegCheckLimits kLimits{std::size_t{64} << 20, 20};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryFile whole(data, size, size + 1);
  const panofetch::Result<bool> once = panofetch::CheckJpegStream(whole, kLimits);
  FUZZ_CHECK(once.value == once.error.ok());
  if (!once.value) {
    FUZZ_CHECK(once.error.message().rfind("JPEG文件损坏或格式不正确: ", 0) == 0);
  }

  MemoryFile pieces(data, size, size == 0 ? 1 : 1 + data[size - 1] % 61);
  const panofetch::Result<bool> again = panofetch::CheckJpegStream(pieces, kLimits);
  FUZZ_CHECK(again.value == once.value);
  FUZZ_CHECK(again.error.message() == once.error.message());
  return 0;
}
