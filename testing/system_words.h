// The system's own words for the file-system failures that tests provoke, as
// the program passes them on: the C library's strerror text on POSIX,
// FormatMessage's text on Windows (without its closing period).
#pragma once

#include <string>

namespace panofetch::testing {

enum class FileFailure {
  kNoSuchFile,    // the file is missing from a folder that is there
  kNoSuchFolder,  // a folder on the way is missing
  kFileOnTheWay,  // a file stands where a folder on the way should be
};

std::string SystemWords(FileFailure failure);

}  // namespace panofetch::testing
