#include "layout/output_layout.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace panofetch {
namespace {

// True for the names Windows reserves for devices ("NUL", "com1.x", "aux ."):
// a path ending in one of them opens the device, not a file in the folder.
bool WindowsDeviceName(std::string_view component) {
  std::string base(component.substr(0, component.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

bool Unsafe(unsigned char c, bool windowsRules) {
  if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return true;
  if (!windowsRules) return false;
  switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '|':
    case '?':
    case '*':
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

std::string SafeNameComponent(std::string_view name, HostKind host) {
  const bool windowsRules = host == HostKind::kWindows;
  std::string safe(name);
  for (char& c : safe) {
    if (Unsafe(static_cast<unsigned char>(c), windowsRules)) c = '_';
  }
  return safe;
}

std::string SceneFolderName(std::string_view name, std::string_view date, HostKind host) {
  const bool windowsRules = host == HostKind::kWindows;
  std::string component(name);
  component += date;
  component = SafeNameComponent(component, host);
  // The stamp always ends in a digit, but these guards do not rely on it.
  // "", "." and ".." would name the output root or its parent. Windows drops
  // trailing dots and spaces from a name, so there they become '_' too: "..."
  // would otherwise name the root, and "x." a folder other than the one asked.
  if (windowsRules) {
    for (auto c = component.rbegin(); c != component.rend() && (*c == '.' || *c == ' '); ++c) {
      *c = '_';
    }
  }
  if (component.empty() || component == "." || component == "..") {
    component.assign(std::max<std::size_t>(component.size(), 1), '_');
  }
  if (windowsRules && WindowsDeviceName(component)) component = "_" + component;
  return component;
}

std::string FaceFileName(std::string_view letter) {
  std::string fileName = "l1_";
  fileName += letter;
  fileName += "_1_1.jpg";
  return fileName;
}

std::string SceneFolder(std::string_view name, std::string_view date, HostKind host) {
  std::string path(kOutputRoot);
  path += SceneFolderName(name, date, host);
  return path;
}

std::string ConverterFolder(std::string_view name, std::string_view date, HostKind host) {
  const char sep = host == HostKind::kWindows ? '\\' : '/';
  std::string folder = ".";
  folder += sep;
  folder += "output";
  folder += sep;
  folder += SceneFolderName(name, date, host);
  folder += sep;
  return folder;
}

}  // namespace panofetch
