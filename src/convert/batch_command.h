// How cmd.exe is told to run a batch script so that it takes every argument
// literally, whatever a sub-scene name puts into the face paths. Plain text,
// so the rules are tested on every host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace panofetch {

// What follows cmd.exe's own name on its command line to run `script` with
// `args`:
//
//   /E:ON /V:OFF /D /C ""<script>" "<arg 1>" ... "<arg n>""
//
// Every `%` is written as `%%cd:~,%`. Fails when the script or an argument
// holds a double quote, CR, LF or NUL: cmd.exe offers no way to pass those
// through.
Result<std::string> BatchCommandArgs(std::string_view script, const std::vector<std::string>& args);

}  // namespace panofetch
