#include <idn2.h>

#include "net/idna.h"

namespace panofetch {

Result<std::string> IdnaToAscii(std::string_view name) {
  const std::string text(name);
  char* ascii = nullptr;
  // The _8z form takes UTF-8 as it is; the _lz form would read the name in
  // the locale's character set, which the program never sets.
  const int code = idn2_to_ascii_8z(text.c_str(), &ascii, IDN2_NONTRANSITIONAL);
  if (code != IDN2_OK) return {{}, Error::Fail(idn2_strerror(code))};
  Result<std::string> converted{ascii, {}};
  idn2_free(ascii);
  return converted;
}

}  // namespace panofetch
