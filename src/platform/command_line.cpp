/*
 * Builds command lines as text and tells batch files by their name, without calling the system.
 * WindowsCommandLine puts the quoted program path first, then either the ready-made argument text
 * or each argument through MsvcrtQuote.
 */
#include "platform/command_line.h"

namespace panofetch {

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
      // The run before an inner quote is doubled and one more backslash escapes the quote itself:
      // one backslash before it becomes three.
      quoted.append(2 * backslashes + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // A run at the end is doubled only when a closing quote follows, which it would otherwise
  // escape; unenclosed, it stays as it is.
  quoted.append(enclose ? 2 * backslashes : backslashes, '\\');
  if (enclose) quoted += '"';
  return quoted;
}

Result<std::string> WindowsCommandLine(std::string_view programPath,
                                       const std::vector<std::string>& args,
                                       const std::optional<std::string>& windowsArgs) {
  if (programPath.find_first_of(std::string_view("\"\r\n\0", 4)) != std::string_view::npos) {
    return {{},
            Error::Fail("cannot start a program whose path holds a double quote, CR, LF or NUL")};
  }
  // The program's own name is split off by simpler rules: up to the closing
  // quote, with no backslash escapes.
  std::string line = Quoted(programPath);
  if (windowsArgs) {
    line += ' ';
    line += *windowsArgs;
    return {line, {}};
  }
  for (const std::string& arg : args) {
    line += ' ';
    line += MsvcrtQuote(arg);
  }
  return {line, {}};
}

bool IsBatchFile(std::string_view programPath) {
  std::string_view path = programPath;
  while (!path.empty() && (path.back() == '.' || path.back() == ' ')) path.remove_suffix(1);
  // Four characters are the shortest match, so a bare ".bat" counts too.
  if (path.size() < 4) return false;
  std::string ext(path.substr(path.size() - 4));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext == ".bat" || ext == ".cmd";
}

}  // namespace panofetch
