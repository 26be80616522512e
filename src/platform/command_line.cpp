#include "platform/command_line.h"

#include <cctype>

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

bool IsCmdExe(std::string_view programPath) {
  const std::size_t slash = programPath.find_last_of("\\/");
  std::string_view file =
      slash == std::string_view::npos ? programPath : programPath.substr(slash + 1);
  std::string lower;
  for (char c : file) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "cmd.exe";
}

}  // namespace

std::string MsvcrtQuote(std::string_view arg) {
  const bool enclose = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
  std::string quoted = enclose ? "\"" : "";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(2 * backslashes + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(enclose ? 2 * backslashes : backslashes, '\\');
  if (enclose) quoted += '"';
  return quoted;
}

Result<std::string> BatchCommandLine(std::string_view cmdPath, std::string_view script,
                                     const std::vector<std::string>& args) {
  if (HoldsUnpassable(cmdPath) || HoldsUnpassable(script)) {
    return {{}, Error::Fail("cannot pass a double quote, CR, LF or NUL to cmd.exe")};
  }
  // cmd.exe strips the first and the last double quote of what follows /C
  // (there are more than two), so the whole command is wrapped in one more
  // pair. /D skips the AutoRun commands of the registry, /V:OFF turns off
  // !delayed! expansion, /E:ON keeps the %cd:~,% syntax and %~1 working.
  std::string line = "\"" + std::string(cmdPath) + "\" /E:ON /V:OFF /D /C \"" + BatchQuote(script);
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

Result<std::string> WindowsCommandLine(std::string_view programPath,
                                       const std::vector<std::string>& args) {
  if (IsCmdExe(programPath)) {
    if (args.size() < 2 || args[0] != "/C") {
      return {{}, Error::Fail("cmd.exe is only run as /C, a batch script and its arguments")};
    }
    return BatchCommandLine(programPath, args[1], {args.begin() + 2, args.end()});
  }
  if (HoldsUnpassable(programPath)) {
    return {{},
            Error::Fail("cannot start a program whose path holds a double quote, CR, LF or NUL")};
  }
  // The program's own name is split off by simpler rules: up to the closing
  // quote, with no backslash escapes.
  std::string line = "\"" + std::string(programPath) + "\"";
  for (const std::string& arg : args) {
    line += ' ';
    line += MsvcrtQuote(arg);
  }
  return {line, {}};
}

}  // namespace panofetch
