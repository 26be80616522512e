// An address, as pasted or as a redirect names it, through the conversion to
// the form that goes on the wire.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const panofetch::Result<std::string> wire = panofetch::WireAddress(url);
  panofetch::ReferrerOf(url);
  if (wire.error.failed()) {
    FUZZ_CHECK(wire.value.empty());
    FUZZ_CHECK(wire.error.message().starts_with("the host name \""));
    return 0;
  }
  // Nothing that cannot stand raw in a request is left, and an address on
  // the wire goes on it as it stands: its host is in ASCII already.
  for (const char c : wire.value) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte > 0x20 && byte != 0x7F);
  }
  const panofetch::Result<std::string> again = panofetch::WireAddress(wire.value);
  FUZZ_CHECK(again.error.ok());
  FUZZ_CHECK(again.value == wire.value);
  return 0;
}
