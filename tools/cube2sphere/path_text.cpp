/*
 * Converts between paths and strings, on Windows through std::u8string and elsewhere with the
 * bytes unchanged.
 */
#include "path_text.h"

namespace cube2sphere {

#if defined(_WIN32)

std::filesystem::path PathFromText(const std::string& text) {
  // From a plain std::string, Windows would decode the bytes in the ANSI code page; char8_t marks
  // them as UTF-8.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string TextFromPath(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

#else

std::filesystem::path PathFromText(const std::string& text) { return std::filesystem::path(text); }
std::string TextFromPath(const std::filesystem::path& path) { return path.native(); }

#endif

}  // namespace cube2sphere
