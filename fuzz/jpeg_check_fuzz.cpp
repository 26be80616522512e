// Raw bytes through the JPEG check, from memory. The verdict must not depend
// on how the bytes arrive, so each input is checked twice: in one piece, and
// in small pieces of a size taken from the input. The limits are tighter than
// the program's, so that one input stays well within a second under the
// sanitizers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "export/jpeg_check.h"
#include "fuzz_check.h"
#include "testing/memory_file.h"

namespace {

const panofetch::JpegCheckLimits kLimits{std::size_t{64} << 20, 20};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  panofetch::testing::MemoryFile whole(bytes);
  const panofetch::Result<bool> once = panofetch::CheckJpegStream(whole, kLimits);
  FUZZ_CHECK(once.value == once.error.ok());
  if (!once.value) {
    FUZZ_CHECK(once.error.message().rfind("JPEG文件损坏或格式不正确: ", 0) == 0);
  }

  panofetch::testing::MemoryFile pieces(bytes, size == 0 ? 1 : 1 + data[size - 1] % 61);
  const panofetch::Result<bool> again = panofetch::CheckJpegStream(pieces, kLimits);
  FUZZ_CHECK(again.value == once.value);
  FUZZ_CHECK(again.error.message() == once.error.message());
  return 0;
}
