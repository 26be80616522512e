// Finding a program along PATH and PATHEXT, as a pure function over the
// environment so that the rules can be tested on every host.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace panofetch {

struct ProgramSearch {
  std::string path;        // the value of PATH
  std::string pathExt;     // the value of PATHEXT; empty where there is none
  std::string currentDir;  // absolute
  // Windows rules: ';' between entries, entries may be quoted, '\' joins a
  // folder and a name, "C:\" and "\\server\" start an absolute path.
  // Otherwise ':' between entries, '/' joins, '/' starts an absolute path.
  bool windowsRules = false;
  // Whether a path names a file that can be run (an existing file, not a
  // folder; where permissions exist, an executable one).
  std::function<bool(const std::string& file)> isProgram;
  // Whether two paths name the very same file.
  std::function<bool(const std::string& a, const std::string& b)> sameFile;
};

// The file to run for `name`: the first of the folders of PATH, in order, that
// holds `name` itself or `name` followed by one of the extensions of PATHEXT,
// tried in that order. Folders given as relative paths are passed over, since
// they lie under the current directory.
//
// The current directory is never a place to run a program from: when it holds
// a match for `name` that is not the very file found along PATH, the lookup
// fails rather than risk running a file planted next to the user's data.
//
// The error names the program and the reason.
// REQUIRES: `name` has no folder part.
Result<std::string> FindProgram(std::string_view name, const ProgramSearch& search);

}  // namespace panofetch
