// Raw page bytes through the scene list cutting and decoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "scene/page_reader.h"

namespace {

bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80         ? 1
                          : (b >> 5) == 6  ? 2
                          : (b >> 4) == 14 ? 3
                          : (b >> 3) == 30 ? 4
                                           : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Decoded texts are UTF-8 whatever the page held.
void CheckDecoded(std::string_view json) {
  for (const panofetch::Scene& scene : panofetch::DecodeSceneList(json)) {
    FUZZ_CHECK(IsUtf8(scene.Name));
    for (const panofetch::SubScene& sub : scene.Son) {
      FUZZ_CHECK(IsUtf8(sub.Name) && IsUtf8(sub.Preview));
      FUZZ_CHECK(IsUtf8(sub.Sceneid) && IsUtf8(sub.Pano2Sceneid));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  if (const auto json = panofetch::CutSceneList(page)) {
    // The cut lies inside the page, right behind the first start marker, and
    // ends with the first four bytes of an end marker.
    const std::size_t start = page.find("}],jsonList:");
    FUZZ_CHECK(start != std::string_view::npos && json->data() == page.data() + start + 12);
    FUZZ_CHECK(json->size() >= 4 && json->substr(json->size() - 4) == "}]}]");
    FUZZ_CHECK(page.substr(start + 12 + json->size(), 2) == "};");
    CheckDecoded(*json);
  }
  // The whole input as the list itself reaches the decoder without needing
  // the markers first.
  CheckDecoded(page);
  return 0;
}
