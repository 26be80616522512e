// Console answer lines through the word reader and the export-choice parser.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "console/answers.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (const auto word = panofetch::FirstWord(line)) {
    // A word is a non-empty piece of the line, and it is its own first word.
    FUZZ_CHECK(!word->empty() && line.find(*word) != std::string_view::npos);
    FUZZ_CHECK(panofetch::FirstWord(*word) == word);
    panofetch::ParseChoice(*word);
  }
  panofetch::ParseChoice(line);

  // Every number reads back from its decimal text.
  if (size >= sizeof(std::int64_t)) {
    std::int64_t n;
    std::memcpy(&n, data, sizeof n);
    FUZZ_CHECK(panofetch::ParseChoice(std::to_string(n)) == n);
  }
  return 0;
}
