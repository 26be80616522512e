#include "testing/cmd_model.h"

#include <algorithm>
#include <cctype>

namespace panofetch::testing {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Batch parameters are split at these, outside quotes.
bool IsDelimiter(char c) { return IsBlank(c) || c == ',' || c == ';' || c == '='; }

// %~n: one pair of enclosing quotes removed.
std::string Unquoted(std::string token) {
  if (!token.empty() && token.front() == '"') token.erase(0, 1);
  if (!token.empty() && token.back() == '"') token.pop_back();
  return token;
}

// The part after "/C": the program's name (up to its closing quote) and the
// switches before /C are skipped.
bool CommandAfterSwitches(std::string_view line, std::string_view& command, std::string& trouble) {
  if (line.empty() || line.front() != '"') return trouble = "program name not quoted", false;
  const std::size_t nameEnd = line.find('"', 1);
  if (nameEnd == std::string_view::npos) return trouble = "program name not closed", false;
  std::size_t i = nameEnd + 1;
  bool delayedOff = false;
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const std::size_t end = std::min(line.find(' ', i), line.size());
    std::string word(line.substr(i, end - i));
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    i = end;
    if (word == "/V:OFF") delayedOff = true;
    if (word == "/C") break;
    if (word.empty()) return trouble = "no /C", false;
  }
  // Without /V:OFF a registry setting may turn on !variable! expansion.
  if (!delayedOff) return trouble = "no /V:OFF", false;
  command = line.substr(std::min(i + 1, line.size()));
  return true;
}

}  // namespace

BatchCall CmdRunsBatch(std::string_view line) {
  BatchCall call;
  std::string_view command;
  if (!CommandAfterSwitches(line, command, call.trouble)) return call;

  // /C keeps the quotes only when there are exactly two of them around a
  // program name; otherwise a leading quote and the last quote are removed.
  std::string text(command);
  const auto quotes = std::count(text.begin(), text.end(), '"');
  if (!text.empty() && text.front() == '"' && quotes != 2) {
    text.erase(0, 1);
    text.erase(text.rfind('"'), 1);
  }

  // Percent expansion, as on the command line (not in a batch file): %name%
  // is replaced when the variable is defined. "%%" names nothing, so the
  // first % stays and the scan goes on at the second. %cd:~,% is the empty
  // substring of %cd%. Quotes do not stop any of this.
  std::string expanded;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      expanded += text[i++];
      continue;
    }
    const std::size_t close = text.find('%', i + 1);
    if (close == std::string::npos) {
      expanded += text.substr(i);
      break;
    }
    const std::string name = text.substr(i + 1, close - i - 1);
    if (name.empty()) {
      expanded += '%';
      i = close;
    } else if (name == "cd:~,") {
      i = close + 1;
    } else {
      call.trouble = "expands %" + name + "%";
      return call;
    }
  }

  // Special characters and splitting. Inside quotes everything is literal;
  // outside, & | < > ( ) act, ^ escapes, and delimiters split parameters.
  std::vector<std::string> tokens;
  std::string token;
  bool quoted = false;
  for (char c : expanded) {
    if (c == '"') quoted = !quoted;
    if (!quoted && std::string_view("&|<>()^\n\r").find(c) != std::string_view::npos) {
      call.trouble = std::string("acts on '") + c + "' outside quotes";
      return call;
    }
    if (!quoted && IsDelimiter(c)) {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
      continue;
    }
    token += c;
  }
  if (quoted) call.trouble = "a quote is left open";
  if (!token.empty()) tokens.push_back(token);
  if (tokens.empty()) return call.trouble = "no command", call;
  call.script = Unquoted(tokens.front());
  for (std::size_t k = 1; k < tokens.size(); ++k) call.args.push_back(Unquoted(tokens[k]));
  return call;
}

std::vector<std::string> RuntimeSplit(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  // The program's name: up to the closing quote, or the first blank, without escapes.
  std::string name;
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', 1);
    name = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    i = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && !IsBlank(line[i])) name += line[i++];
  }
  args.push_back(name);

  // The rest: 2n backslashes and a quote give n backslashes and toggle the
  // quoting; 2n+1 give n and a literal quote; "" inside quotes is a quote;
  // other backslashes are literal.
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) return args;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < line.size() && (quoted || !IsBlank(line[i]))) arg += line[i++];
      }
    }
    args.push_back(arg);
  }
}

}  // namespace panofetch::testing
