#include "convert/batch_command.h"

namespace panofetch {
namespace {

// Text that cannot be passed through cmd.exe as part of one argument.
bool HoldsUnpassable(std::string_view text) {
  return text.find_first_of(std::string_view("\"\r\n\0", 4)) != std::string_view::npos;
}

// One batch argument, in double quotes. Inside quotes cmd.exe gives & | < > ^ ( )
// and the argument delimiters , ; = space and tab no meaning, and with /V:OFF
// neither `!`. It still expands %name% there; `%%cd:~,%` comes out as a lone
// `%` (the first `%` pairs with nothing, the rest is an empty substring of
// %cd%) and leaves nothing that can pair with a later `%`. Backslashes mean
// nothing to cmd.exe, and %~1 in the script strips the quotes again.
std::string BatchQuote(std::string_view arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '%') {
      quoted += "%%cd:~,%";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace

Result<std::string> BatchCommandArgs(std::string_view script,
                                     const std::vector<std::string>& args) {
  if (HoldsUnpassable(script)) {
    return {{}, Error::Fail("cannot pass a double quote, CR, LF or NUL to cmd.exe")};
  }
  // cmd.exe strips the first and the last double quote of what follows /C
  // (there are more than two), so the whole command is wrapped in one more
  // pair. /D skips the AutoRun commands of the registry, /V:OFF turns off
  // !delayed! expansion, /E:ON keeps the %cd:~,% syntax and %~1 working.
  std::string line = "/E:ON /V:OFF /D /C \"" + BatchQuote(script);
  for (const std::string& arg : args) {
    if (HoldsUnpassable(arg)) {
      return {{},
              Error::Fail("cannot pass an argument holding a double quote, CR, LF or NUL "
                          "to a batch script")};
    }
    line += ' ';
    line += BatchQuote(arg);
  }
  line += '"';
  return {line, {}};
}

}  // namespace panofetch
