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

// A file in the making that is to take the place of `path` (permission bits
// 0644 on POSIX, before the umask). Until Commit it stands under no name
// anyone sees, so that `path` always holds either its old content whole or
// the new content whole, and whatever ends the process first (Ctrl+C, a
// kill, a closed console) leaves nothing of it behind. Where the file system
// offers no such file, a hidden temporary name beside `path` stands in; the
// interrupts that can be held off (Ctrl+C, SIGTERM, SIGHUP) then wait until
// the file is in place or gone.
class FileReplacement {
 public:
  virtual ~FileReplacement() = default;  // without Commit, the file is dropped

  virtual Error Write(std::string_view bytes) = 0;

  // Puts the file in place of `path`, in one step, and closes it. On Windows
  // a file that another program holds open for a moment (a virus scanner, an
  // indexer, a viewer) is waited for up to about two seconds.
  virtual Error Commit() = 0;
};

// Errors, here and from the replacement, are "<op> <path>: <words>" with
// `path` as given.
Result<std::unique_ptr<FileReplacement>> BeginReplacing(const std::string& path);

// Makes `bytes` the whole content of the file `path` through a
// FileReplacement: on failure an earlier file at `path` is left as it was.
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
