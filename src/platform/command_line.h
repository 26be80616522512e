// Windows command lines, built as plain text so that the quoting rules are
// tested on every host. Windows hands a program one command line, not an
// argument list; each program splits it by its own rules, most of them by the
// C runtime's.
#pragma once

#include <optional>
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

// The command line that runs `programPath` with `args`, each argument in
// MsvcrtQuote form, or with `windowsArgs` exactly as given when there are
// such. Fails when the program's path holds a double quote, CR, LF or NUL.
Result<std::string> WindowsCommandLine(std::string_view programPath,
                                       const std::vector<std::string>& args,
                                       const std::optional<std::string>& windowsArgs = {});

// Whether CreateProcessW runs `programPath` through cmd.exe instead of as a
// program: a batch file, whose name ends in ".bat" or ".cmd" in any letter
// case once the dots and spaces that end it are dropped, as Windows drops them.
bool IsBatchFile(std::string_view programPath);

}  // namespace panofetch
