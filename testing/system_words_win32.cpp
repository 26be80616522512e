#include <windows.h>

#include <string>
#include <system_error>

#include "testing/system_words.h"

namespace panofetch::testing {
namespace {

// The C++ library's words for `code`, without the closing period and line
// break that the program's error texts leave out. Not the program's own
// function for this, so that the two check each other.
std::string SystemText(DWORD code) {
  std::string text = std::system_category().message(static_cast<int>(code));
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::string SystemWords(FileFailure failure) {
  switch (failure) {
    case FileFailure::kNoSuchFile:
      return SystemText(ERROR_FILE_NOT_FOUND);
    case FileFailure::kNoSuchFolder:
    case FileFailure::kFileOnTheWay:
      return SystemText(ERROR_PATH_NOT_FOUND);
  }
  return {};
}

}  // namespace panofetch::testing
