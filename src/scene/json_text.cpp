#include "scene/json_text.h"

#include <cstdint>

namespace panofetch {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t Utf8Length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t len;
  std::uint32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  std::uint32_t cp = b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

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
    const std::size_t len = Utf8Length(text.substr(i));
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
