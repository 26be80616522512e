/*
 * Checks how command lines for Windows are built: the quoting of single arguments, the joining of
 * program and arguments, and the test for batch files. Expected strings pin the exact quoting, and
 * RuntimeSplit then reads quoted arguments back, so that both directions have to agree.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/cmd_model.h"
#include "testing/hostile_names.h"

namespace panofetch {
namespace {

using testing::HostileName;
using testing::kHostileNames;
using testing::RuntimeSplit;

struct QuoteCase {
  std::string arg;
  std::string quoted;
};

// Backslashes are doubled only where a quote follows them, be it one of the text or the closing
// one. The folder with a space therefore ends in two backslashes and a quote; with a single one
// the closing quote would be read as text.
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
  for (const HostileName& row : kHostileNames) {
    SCOPED_TRACE(::testing::PrintToString(row.name));
    std::vector<std::string> args = {".\\output\\" + row.windowsFolder + "20240102\\"};
    // The name itself too, bare and in quotes, where a command line can hold it.
    if (!row.Has(testing::kNulByte)) {
      // The last form ends in two backslashes and a quote, so the escaping of backslashes before a
      // quote is tried with each name.
      args.insert(args.end(),
                  {".\\output\\" + row.name + "20240102\\", row.name, "\"" + row.name + "\\\\\""});
    }
    for (const std::string& arg : args) {
      // The leading x takes the place of the program name, which the runtime splits by other rules
      // than the arguments.
      EXPECT_EQ(RuntimeSplit("x " + MsvcrtQuote(arg)), (std::vector<std::string>{"x", arg}))
          << MsvcrtQuote(arg);
    }
  }
}

TEST(WindowsCommandLineTest, QuotesTheProgramAndEachArgumentOrTakesTheGivenArguments) {
  Result<std::string> start =
      WindowsCommandLine("C:\\Tools\\start.exe", {".\\output\\my scene20240102\\"});
  ASSERT_TRUE(start.error.ok()) << start.error.message();
  EXPECT_EQ(start.value, "\"C:\\Tools\\start.exe\" \".\\output\\my scene20240102\\\\\"");

  // When the third parameter is given, it follows the quoted program unchanged and the argument
  // list is left out.
  Result<std::string> raw = WindowsCommandLine("C:\\Windows\\System32\\cmd.exe", {"ignored here"},
                                               "/C \"\"a b.bat\" \"x\"\"");
  ASSERT_TRUE(raw.error.ok()) << raw.error.message();
  EXPECT_EQ(raw.value, "\"C:\\Windows\\System32\\cmd.exe\" /C \"\"a b.bat\" \"x\"\"");

  EXPECT_TRUE(WindowsCommandLine("C:\\odd\"name.exe", {}).error.failed());
}

// Case does not matter, and trailing dots and spaces are passed over, as Windows drops them from a
// file name.
TEST(IsBatchFileTest, TellsBatchFilesByTheEndOfTheirName) {
  const struct {
    const char* path;
    bool batch;
  } cases[] = {
      {"C:\\shims\\start.cmd", true},
      {"C:\\shims\\start.BAT", true},
      {"C:\\shims\\START.Cmd", true},
      {"C:\\shims\\start.bat. .", true},
      {"C:\\shims\\cmd.exe.bat", true},
      {".cmd", true},
      {"C:\\shims\\start.exe", false},
      {"C:\\shims\\start.com", false},
      {"C:\\shims\\start.batch", false},
      {"C:\\shims\\start_bat", false},
      {"C:\\shims.bat\\start.exe", false},
      {"C:\\shims\\start", false},
      {"bat", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBatchFile(c.path), c.batch) << c.path;
  }
}

}  // namespace
}  // namespace panofetch
