/*
 * Builds the names and paths of an export from scene name, date stamp and face letter. Scene names
 * pass through one cleaning step, so a name cannot add folder levels; dates and file names are
 * appended as given.
 */
#include "export/layout.h"

#include <cstdio>

#include "platform/paths.h"

namespace panofetch {
namespace {

// The name with the rules of this host applied.
std::string Component(std::string_view name) {
  return SafeNameComponent(name, WindowsFileNames());
}

bool Unsafe(unsigned char c, bool windowsRules) {
  // Bytes from 0x80 up match nothing here, so UTF-8 names keep their letters.
  if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return true;
  if (!windowsRules) return false;
  switch (c) {
    case '<': case '>': case ':': case '"': case '|': case '?': case '*':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string DateStamp(const LocalDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", date.year, date.month, date.day);
  return text;
}

std::string SafeNameComponent(std::string_view name, bool windowsRules) {
  std::string safe(name);
  for (char& c : safe) {
    // One byte replaces one byte: "a/b:c" becomes "a_b_c" under Windows rules and "a_b:c"
    // otherwise.
    if (Unsafe(static_cast<unsigned char>(c), windowsRules)) c = '_';
  }
  return safe;
}

std::string SceneFolder(std::string_view name, std::string_view date) {
  std::string path(kOutputRoot);
  path += Component(name);
  path += date;
  return path;
}

std::string FaceFileName(std::string_view letter) {
  std::string fileName = "/l1_";
  fileName += letter;
  fileName += "_1_1.jpg";
  return fileName;
}

std::string FacePath(std::string_view name, std::string_view date, std::string_view fileName) {
  return SceneFolder(name, date) + std::string(fileName);
}

// Must join the same cleaned name and date as SceneFolder, or the converter would look in another
// folder than the one holding the faces.
std::string ConverterFolder(std::string_view name, std::string_view date) {
  const char sep = NativeSeparator();
  std::string folder = ".";
  folder += sep;
  folder += "output";
  folder += sep;
  folder += Component(name);
  folder += date;
  folder += sep;
  return folder;
}

}  // namespace panofetch
