#include "scene/json_text.h"

#include <cstdint>

#include "platform/utf8.h"

namespace panofetch {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The value of the \uXXXX escape at `s` (which starts at the backslash), or -1.
long Escape4(std::string_view s) {
  if (s.size() < 6 || s[0] != '\\' || s[1] != 'u') return -1;
  long value = 0;
  for (std::size_t i = 2; i < 6; ++i) {
    const char c = s[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

// The length of the JSON number at the start of `s` when it is one as the
// grammar has it (-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?), else 0.
// `integer` tells whether it has neither fraction nor exponent.
std::size_t NumberLength(std::string_view s, bool& integer) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return 0;
  }
  integer = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    integer = false;
    if (digits() == 0) return 0;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    integer = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return 0;
  }
  return i;
}

// Whether the integer `number` (as NumberLength found it) lies in the signed
// 64-bit range.
bool FitsInt64(std::string_view number) {
  const bool negative = number.front() == '-';
  if (negative) number.remove_prefix(1);
  const std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
  return number.size() < limit.size() || (number.size() == limit.size() && number <= limit);
}

bool IsHigh(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string MendJsonText(std::string_view text, int maxDepth, bool& tooDeep) {
  tooDeep = false;
  std::string out;
  out.reserve(text.size());
  bool inString = false;
  int depth = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (inString && c == '\\' && i + 1 < text.size()) {
      const long u = Escape4(text.substr(i));
      if (u >= 0 && (IsHigh(u) || IsLow(u))) {
        if (IsHigh(u) && IsLow(Escape4(text.substr(i + 6)))) {
          out.append(text.substr(i, 12));  // a proper pair
          i += 12;
        } else {
          out.append("\\ufffd");
          i += 6;
        }
        continue;
      }
      out.append(text.substr(i, 2));  // any other escape, left for the parser
      i += 2;
      continue;
    }
    if (!inString && (c == '-' || (c >= '0' && c <= '9'))) {
      // A number that is no integer of the signed 64-bit range can fill no
      // field, but the JSON library refuses some of them outright (1e999, a
      // 400-digit integer) and would empty the whole list. Any such number
      // becomes 0.0, which fills no field either.
      bool integer = false;
      const std::size_t length = NumberLength(text.substr(i), integer);
      if (length > 0) {
        const std::string_view number = text.substr(i, length);
        out.append(integer && FitsInt64(number) ? number : "0.0");
        i += length;
        continue;
      }
    }
    if (c == '"') {
      inString = !inString;
    } else if (!inString && (c == '[' || c == '{')) {
      if (++depth > maxDepth) {
        tooDeep = true;
        return "";
      }
    } else if (!inString && (c == ']' || c == '}')) {
      --depth;
    }
    char32_t ignored;
    const std::size_t len = Utf8Sequence(text.substr(i), ignored);
    if (len == 0) {
      out.append(kReplacement);
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace panofetch
