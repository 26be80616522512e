/*
 * Turns a file failure into strerror's text; a missing file and a missing folder are both ENOENT
 * and share their words.
 */
#include <cerrno>
#include <cstring>

#include "testing/system_words.h"

namespace panofetch::testing {

std::string SystemWords(FileFailure failure) {
  switch (failure) {
    case FileFailure::kNoSuchFile:
    case FileFailure::kNoSuchFolder:
      return std::strerror(ENOENT);
    case FileFailure::kFileOnTheWay:
      return std::strerror(ENOTDIR);
  }
  return {};
}

}  // namespace panofetch::testing
