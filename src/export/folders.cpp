/*
 * Makes sure a scene folder exists before faces are written, printing trouble instead of returning
 * it.
 */
#include "export/folders.h"

#include "platform/files.h"

namespace panofetch {

Result<bool> HasDir(const std::string& path) { return PathExists(path); }

void CreateDir(Console& console, const std::string& path) {
  const Result<bool> exists = HasDir(path);
  // Tested before the value, which is also false after a failed query.
  if (exists.error.failed()) {
    console.Out("获取文件夹异常 -> " + exists.error.message() + "\n");
    return;
  }
  if (exists.value) return;
  const Error made = MakeDir(path);
  if (made.failed()) console.Out("创建目录异常 -> " + made.message() + "\n");
}

}  // namespace panofetch
