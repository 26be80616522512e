// Whole files in tests: writing, reading back, waiting for one, listing a
// folder. Portable, for the POSIX and the Windows tests alike.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace panofetch::testing {

// The path named by the UTF-8 `text`, and the UTF-8 text of a path. A path
// made of a plain string would read it in the ANSI code page on Windows.
inline std::filesystem::path Utf8Path(std::string_view text) {
  return std::u8string(text.begin(), text.end());
}
inline std::string Utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
// The same with '/' between the names on every host.
inline std::string GenericUtf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// Makes `content` the file's bytes, creating the folders on the way; with
// `executable`, the owner may run it too.
inline void WriteFile(const std::filesystem::path& file, const std::string& content,
                      bool executable = false) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
  if (executable) {
    std::filesystem::permissions(file, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
  }
}

// The file's bytes; "" when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A file written by a program that runs detached shows up some time after
// the start returns; waits until it holds something and returns its bytes.
// Till then it may be missing, empty (made, not yet written) or, on Windows,
// closed to readers for a moment: a rename into place keeps the renamed file
// open for deletion until the renaming handle closes. Gives up after a minute
// with "".
inline std::string AwaitFile(const std::filesystem::path& file) {
  for (int i = 0; i < 6000; ++i) {
    if (std::string bytes = ReadFile(file); !bytes.empty()) return bytes;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// The names of what lies directly in `folder`, as UTF-8.
inline std::set<std::string> Entries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(Utf8Text(entry.path().filename()));
  }
  return names;
}

}  // namespace panofetch::testing
