// The file-system primitives the export needs: status, one folder level, a
// whole-file write and sequential reading. Paths are UTF-8 and relative paths
// are taken against the current directory. Error texts are "<op> <path>: " and
// the system's own wording, e.g. "mkdir ./output/x: No such file or directory".
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace panofetch {

// True when the file system reports anything at `path`, whatever its kind.
// False with no error when the path, or a folder on the way to it, is not
// found. False with the query's error for every other failure (access denied,
// for one). Never true together with an error.
Result<bool> PathExists(const std::string& path);

// Creates the single folder `path` (permission bits 0777 on POSIX, before the
// umask). Folders above it are never created.
Error MakeDir(const std::string& path);

// Makes `bytes` the whole content of the file `path`. The bytes go to a
// temporary file in the same folder, which is then renamed over `path`; on
// failure the temporary is removed and an earlier file at `path` is left as it
// was. A new file gets permission bits 0644 on POSIX, before the umask.
Error WriteFileReplacing(const std::string& path, std::string_view bytes);

// A file open for reading; closed when destroyed.
class InputFile {
 public:
  virtual ~InputFile() = default;

  // Reads up to `size` bytes into `buffer`: the count read, 0 at the end of
  // the file, or the read error.
  virtual Result<std::size_t> Read(void* buffer, std::size_t size) = 0;
};

// Opens `path` for reading.
Result<std::unique_ptr<InputFile>> OpenForReading(const std::string& path);

}  // namespace panofetch
