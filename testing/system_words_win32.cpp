#include <windows.h>

#include "testing/system_words.h"
#include "testing/win32_text.h"

namespace panofetch::testing {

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
