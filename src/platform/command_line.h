// Windows command lines, built as plain text so that the quoting rules are
// tested on every host. Windows hands a program one command line, not an
// argument list; each program splits it by its own rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace panofetch {

// `arg` written so that the C runtime's command-line parser gives it back
// unchanged: enclosed in double quotes when it holds a space or a tab (or is
// empty), an inner double quote preceded by a backslash, and backslashes that
// stand before a double quote or before the closing quote doubled.
std::string MsvcrtQuote(std::string_view arg);

// cmd.exe running `script` with `args`, in a form that cmd.exe takes
// literally:
//
//   "<cmdPath>" /E:ON /V:OFF /D /C ""<script>" "<arg 1>" ... "<arg n>""
//
// Every `%` is written as `%%cd:~,%`. Fails when the script or an argument
// holds a double quote, CR, LF or NUL: cmd.exe offers no way to pass those
// through.
Result<std::string> BatchCommandLine(std::string_view cmdPath, std::string_view script,
                                     const std::vector<std::string>& args);

// The command line that runs `programPath` with `args`. For cmd.exe, `args`
// must be "/C", a batch script and the script's arguments, and the line is
// BatchCommandLine's; any other program gets its arguments in MsvcrtQuote form.
Result<std::string> WindowsCommandLine(std::string_view programPath,
                                       const std::vector<std::string>& args);

}  // namespace panofetch
