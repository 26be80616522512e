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
