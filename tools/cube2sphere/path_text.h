// Paths to and from the UTF-8 text in which the converter handles its
// command line and messages. On POSIX a path is its bytes; on Windows the
// command line arrives as UTF-16 and is carried as UTF-8 in between.
#pragma once

#include <filesystem>
#include <string>

namespace cube2sphere {

std::filesystem::path PathFromText(const std::string& text);
std::string TextFromPath(const std::filesystem::path& path);

}  // namespace cube2sphere
