/*
 * Chains begin, write and commit into one whole-file write for either platform.
 */
#include "platform/files.h"

namespace panofetch {

Error WriteFileReplacing(const std::string& path, std::string_view bytes) {
  Result<std::unique_ptr<FileReplacement>> file = BeginReplacing(path);
  if (file.error.failed()) return file.error;
  // Returning uncommitted drops the partly written file.
  if (Error written = file.value->Write(bytes); written.failed()) return written;
  return file.value->Commit();
}

}  // namespace panofetch
