// The system's words for an error, made fit to stand after a colon in one of
// the program's error texts. Plain text, so that the rules are tested on
// every host.
#pragma once

#include <string>
#include <string_view>

namespace panofetch {

// `message` as the system's message table holds it (on Windows, FormatMessage
// with its inserts left in), without the closing full stop ("." or the
// ideographic "。" of a Chinese system) and line break, and with its inserts
// dealt with. The first insert, "%1" (with a "!format!" after it, if any),
// becomes `program` where the caller gives one: a message about a program
// that cannot run names it there. Any other insert, and "%1" when `program`
// is empty, is dropped together with a space beside it.
//
//   "%1 is not a valid Win32 application.\r\n", "\"x.exe\""
//       -> "\"x.exe\" is not a valid Win32 application"
//   "The operating system cannot run %1.\r\n", "" -> "The operating system cannot run"
std::string TidySystemMessage(std::string_view message, std::string_view program = {});

}  // namespace panofetch
