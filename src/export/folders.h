// The scene folder's creation: the only folder the program ever makes.
#pragma once

#include <string>

#include "platform/console.h"
#include "platform/error.h"

namespace panofetch {

// True when the file system reports anything at `path` (a file counts as much
// as a folder); false with no error when nothing is there; false with the
// query's error when the query failed for another reason.
Result<bool> HasDir(const std::string& path);

// Makes the single folder `path` unless something is there already. Failures
// are reported on standard output, "获取文件夹异常 -> <error>" when the status
// query failed and "创建目录异常 -> <error>" when the creation did; the caller
// goes on either way.
void CreateDir(Console& console, const std::string& path);

}  // namespace panofetch
