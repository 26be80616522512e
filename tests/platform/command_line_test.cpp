#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "export/layout.h"

namespace panofetch {
namespace {

using std::string_literals::operator""s;

// Splits the arguments after the program name the way the C runtime does
// (CommandLineToArgvW).
std::vector<std::string> MsvcrtSplit(const std::string& line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size()) {
      const char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        std::size_t backslashes = 0;
        for (; i < line.size() && line[i] == '\\'; ++i) ++backslashes;
        const bool beforeQuote = i < line.size() && line[i] == '"';
        arg.append(beforeQuote ? backslashes / 2 : backslashes, '\\');
        if (beforeQuote && backslashes % 2 == 1) {
          arg += '"';
          ++i;
        }
      } else if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
        arg += '"';
        i += 2;
      } else if (c == '"') {
        quoted = !quoted;
        ++i;
      } else {
        arg += c;
        ++i;
      }
    }
    args.push_back(arg);
  }
  return args;
}

// What a batch script sees as %~1, %~2, ... when cmd.exe runs `line`, or the
// first way in which the line would do something else: a variable expanded,
// or a character outside quotes that ends, pipes, redirects, groups or
// escapes. Every variable counts as defined, the worst case.
struct BatchView {
  std::vector<std::string> args;  // the script itself first
  std::string trouble;            // empty when cmd.exe takes the line literally
};

BatchView SeenByBatchScript(const std::string& line, const std::string& cmdPath) {
  const std::string head = "\"" + cmdPath + "\" /E:ON /V:OFF /D /C ";
  if (line.rfind(head, 0) != 0) return {{}, "unexpected start"};
  std::string command = line.substr(head.size());
  // cmd.exe strips the first and the last quote of the command.
  if (command.size() < 2 || command.front() != '"' || command.back() != '"') {
    return {{}, "command not wrapped in quotes"};
  }
  command = command.substr(1, command.size() - 2);

  std::string expanded;
  for (std::size_t i = 0; i < command.size();) {
    if (command[i] != '%') {
      expanded += command[i++];
      continue;
    }
    const std::size_t close = command.find('%', i + 1);
    if (close == std::string::npos) {
      expanded += command.substr(i);
      break;
    }
    const std::string name = command.substr(i + 1, close - i - 1);
    if (name.empty()) {  // "%%" outside a batch file: the first % stays, go on at the second
      expanded += '%';
      i = close;
    } else if (name == "cd:~,") {  // an empty substring of %cd%
      i = close + 1;
    } else {
      return {{}, "expands %" + name + "%"};
    }
  }

  BatchView view;
  std::string arg;
  bool quoted = false, inArg = false;
  for (char c : expanded) {
    if (c == '"') {
      quoted = !quoted;
      inArg = true;
      continue;  // %~n drops the quotes
    }
    if (!quoted && std::string_view("&|<>()^!").find(c) != std::string_view::npos) {
      return {{}, std::string("bare ") + c};
    }
    if (!quoted && std::string_view(" \t,;=").find(c) != std::string_view::npos) {
      if (inArg) view.args.push_back(arg);
      arg.clear();
      inArg = false;
      continue;
    }
    arg += c;
    inArg = true;
  }
  if (quoted) return {{}, "unbalanced quotes"};
  if (inArg) view.args.push_back(arg);
  return view;
}

// Sub-scene names as a scene page might hold them.
const std::string kHostileNames[] = {
    "plain",
    "two words",
    "tab\there",
    " leading and trailing ",
    "amp&calc",
    "&& del /q *",
    "pipe|more",
    "a<b>c 2>&1",
    "caret^^^",
    "(paren)",
    "percent%PATH%",
    "%%double%%",
    "%cd:~,%",
    "%~dp0%1%*",
    "%",
    "bang!USERNAME!",
    "comma,semi;equals=",
    "quote\"inside",
    "a\"&calc&\"",
    "line\r\nbreak",
    "nul\0inside"s,
    "back\\slash",
    "trailing\\",
    "全景 ü ✓",
    "🌅 dawn",
};

std::vector<std::string> FacePathsOf(const std::string& name) {
  const std::string dir =
      ".\\output\\" + SafeNameComponent(name, /*windowsRules=*/true) + "20240102\\";
  std::vector<std::string> faces;
  for (std::string_view letter : locations)
    faces.push_back(dir + "l1_" + std::string(letter) + "_1_1.jpg");
  return faces;
}

const char kCmd[] = "C:\\Windows\\System32\\cmd.exe";
const char kScript[] = "module\\cube2sphere.bat";

TEST(BatchCommandLineTest, IsTheQuotedFormWithPercentNeutralised) {
  Result<std::string> line =
      BatchCommandLine(kCmd, kScript, {".\\output\\50% off20240102\\l1_b_1_1.jpg", "x"});
  ASSERT_TRUE(line.error.ok()) << line.error.message();
  EXPECT_EQ(line.value,
            "\"C:\\Windows\\System32\\cmd.exe\" /E:ON /V:OFF /D /C "
            "\"\"module\\cube2sphere.bat\" \".\\output\\50%%cd:~,% off20240102\\l1_b_1_1.jpg\" "
            "\"x\"\"");
}

TEST(BatchCommandLineTest, HostileNamesReachTheScriptLiterallyAsSixArguments) {
  for (const std::string& name : kHostileNames) {
    SCOPED_TRACE(MsvcrtQuote(name));
    const std::vector<std::string> faces = FacePathsOf(name);
    Result<std::string> line = BatchCommandLine(kCmd, kScript, faces);
    ASSERT_TRUE(line.error.ok()) << line.error.message();
    BatchView view = SeenByBatchScript(line.value, kCmd);
    EXPECT_EQ(view.trouble, "");
    std::vector<std::string> expected{kScript};
    expected.insert(expected.end(), faces.begin(), faces.end());
    EXPECT_EQ(view.args, expected) << line.value;
  }
}

TEST(BatchCommandLineTest, RefusesWhatCmdCannotPassThrough) {
  // A name made safe for a Windows file name never holds these.
  for (const std::string& bad : {"a\"b"s, "a\rb"s, "a\nb"s, "a\0b"s}) {
    SCOPED_TRACE(MsvcrtQuote(bad));
    EXPECT_TRUE(BatchCommandLine(kCmd, kScript, {"ok", bad}).error.failed());
    EXPECT_TRUE(BatchCommandLine(kCmd, bad, {"ok"}).error.failed());
    EXPECT_TRUE(BatchCommandLine(kCmd, kScript, FacePathsOf(bad)).error.ok());
  }
}

struct QuoteCase {
  std::string arg;
  std::string quoted;
};

TEST(MsvcrtQuoteTest, QuotesOnlyWhatNeedsIt) {
  const QuoteCase cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {".\\output\\scene20240102\\", ".\\output\\scene20240102\\"},
      {".\\output\\my scene20240102\\", "\".\\output\\my scene20240102\\\\\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "a\\\\\\\"b"},
      {"a\\\\b c", "\"a\\\\b c\""},
      {"two\\\\ trailing\\\\", "\"two\\\\ trailing\\\\\\\\\""},
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(MsvcrtQuote(c.arg), c.quoted) << c.arg;
  }
}

TEST(MsvcrtQuoteTest, TheRuntimeParserGivesEveryFolderBack) {
  for (const std::string& name : kHostileNames) {
    for (const std::string& folder :
         {".\\output\\" + name + "20240102\\", name, "\"" + name + "\\\\\""}) {
      if (folder.find('\0') != std::string::npos) continue;  // cannot be in a command line
      EXPECT_EQ(MsvcrtSplit(MsvcrtQuote(folder)), std::vector<std::string>{folder})
          << MsvcrtQuote(folder);
    }
  }
}

TEST(WindowsCommandLineTest, CmdGetsTheBatchFormOthersTheRuntimeForm) {
  const std::vector<std::string> faces = FacePathsOf("a&b");
  std::vector<std::string> cmdArgs{"/C", kScript};
  cmdArgs.insert(cmdArgs.end(), faces.begin(), faces.end());
  EXPECT_EQ(WindowsCommandLine("C:\\WINDOWS\\system32\\CMD.EXE", cmdArgs).value,
            BatchCommandLine("C:\\WINDOWS\\system32\\CMD.EXE", kScript, faces).value);
  EXPECT_TRUE(WindowsCommandLine(kCmd, {"/K", kScript}).error.failed());
  EXPECT_TRUE(WindowsCommandLine(kCmd, {"/C"}).error.failed());

  Result<std::string> start =
      WindowsCommandLine("C:\\Tools\\start.exe", {".\\output\\my scene20240102\\"});
  ASSERT_TRUE(start.error.ok()) << start.error.message();
  EXPECT_EQ(start.value, "\"C:\\Tools\\start.exe\" \".\\output\\my scene20240102\\\\\"");
}

}  // namespace
}  // namespace panofetch
