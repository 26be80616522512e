#include "console/answers.h"

#include <cstdint>
#include <limits>

#include "platform/utf8.h"

namespace panofetch {
namespace {

// Decodes the UTF-8 character at `s[i]`; a byte that does not start a
// well-formed sequence counts as one character of its own, U+FFFD.
char32_t Decode(std::string_view s, std::size_t i, std::size_t& length) {
  char32_t cp = 0xFFFD;
  length = Utf8Sequence(s.substr(i), cp);
  if (length == 0) length = 1;
  return cp;
}

bool IsSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Underscores may only stand between digits, or between a base prefix and a
// digit. `digits` is the number behind any sign and prefix.
bool UnderscoresOk(std::string_view digits, bool afterPrefix) {
  bool sawDigit = afterPrefix;
  bool sawUnderscore = false;
  for (char c : digits) {
    if (c == '_') {
      if (!sawDigit) return false;
      sawDigit = false;
      sawUnderscore = true;
    } else {
      sawDigit = true;
      sawUnderscore = false;
    }
  }
  return !sawUnderscore;
}

}  // namespace

std::optional<std::string> FirstWord(std::string_view line) {
  std::size_t i = 0, length = 0;
  while (i < line.size() && IsSpace(Decode(line, i, length))) i += length;
  if (i == line.size()) return std::nullopt;
  const std::size_t start = i;
  while (i < line.size() && !IsSpace(Decode(line, i, length))) i += length;
  return std::string(line.substr(start, i - start));
}

std::optional<std::int64_t> ParseChoice(std::string_view word) {
  std::size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';

  // The base follows from how the number starts: 0b, 0o, 0x, a bare leading 0
  // (octal, the 0 being a digit itself), or anything else (decimal).
  int base = 10;
  bool afterPrefix = false;
  bool leadingZero = false;
  if (i < word.size() && word[i] == '0') {
    leadingZero = true;
    ++i;
    const char p = i < word.size() ? word[i] : '\0';
    if (p == 'b' || p == 'B') base = 2;
    if (p == 'o' || p == 'O') base = 8;
    if (p == 'x' || p == 'X') base = 16;
    if (base != 10) {
      afterPrefix = true;
      ++i;
    } else {
      base = 8;
    }
  }

  const std::size_t first = i;
  while (i < word.size() && (word[i] == '_' || DigitValue(word[i]) < base)) ++i;
  std::string_view digits = word.substr(first, i - first);
  if (digits.empty() && !leadingZero) return std::nullopt;
  if (afterPrefix && digits.find_first_not_of('_') == std::string_view::npos) return std::nullopt;
  if (!UnderscoresOk(digits, afterPrefix || leadingZero)) return std::nullopt;

  std::uint64_t magnitude = 0;
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63
               : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (char c : digits) {
    if (c == '_') continue;
    const auto d = static_cast<std::uint64_t>(DigitValue(c));
    if (magnitude > (limit - d) / static_cast<std::uint64_t>(base)) return std::nullopt;
    magnitude = magnitude * static_cast<std::uint64_t>(base) + d;
  }
  if (negative) return static_cast<std::int64_t>(0 - magnitude);
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace panofetch
