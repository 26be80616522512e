// The command-line models against lines whose outcome the documented rules
// settle, so that a fuzz run cannot pass on a model that sees nothing.
#include "testing/cmd_model.h"

#include <gtest/gtest.h>

namespace panofetch::testing {
namespace {

// Every row of the first table is put behind this head. /V:OFF has to be in it, for without that
// switch CmdRunsBatch answers "no /V:OFF" whatever the command. /E:ON matters for the %cd:~,%
// rows, since cmd.exe knows the substring form only with its extensions on.
const std::string kHead = "\"C:\\Windows\\System32\\cmd.exe\" /E:ON /V:OFF /D /C ";

// In "50%%cd:~,% off" the first % stays as text and %cd:~,% expands to an empty substring, which
// leaves 50% off as one argument.
TEST(CmdModelTest, TellsLiteralArgumentsFromCommands) {
  const struct {
    std::string command;
    std::vector<std::string> args;
    std::string trouble;
  } cases[] = {
      {"\"\"s.bat\" \"a & b\" \"c\"\"", {"a & b", "c"}, ""},
      {"\"\"s.bat\" a,b;c=d\"", {"a", "b", "c", "d"}, ""},
      {"\"\"s.bat\" \"50%%cd:~,% off\"\"", {"50% off"}, ""},
      {"\"\"s.bat\" \"%%cd:~,%PATH%%cd:~,%\"\"", {"%PATH%"}, ""},
      {"\"\"s.bat\" \"%PATH%\"\"", {}, "expands %PATH%"},
      {"\"\"s.bat\" \"%%PATH%\"\"", {}, "expands %PATH%"},  // the second % opens a name
      {"\"\"s.bat\" a & calc\"", {}, "acts on '&' outside quotes"},
      {"\"\"s.bat\" \"a\"^\"b\"\"", {}, "acts on '^' outside quotes"},
      {"\"\"s.bat\" \"a\" > out\"", {}, "acts on '>' outside quotes"},
  };
  for (const auto& c : cases) {
    const BatchCall call = CmdRunsBatch(kHead + c.command);
    EXPECT_EQ(call.trouble, c.trouble) << c.command;
    // Script and arguments are compared only for lines without trouble; rows that expect trouble
    // leave args empty.
    if (c.trouble.empty()) {
      EXPECT_EQ(call.script, "s.bat") << c.command;
      EXPECT_EQ(call.args, c.args) << c.command;
    }
  }
  EXPECT_EQ(CmdRunsBatch("\"cmd.exe\" /C \"s.bat\"").trouble, "no /V:OFF");
}

// Two backslashes before a closing quote give one backslash, and a doubled quote inside quotes
// gives one quote.
TEST(RuntimeSplitTest, FollowsTheBackslashAndQuoteRules) {
  const struct {
    std::string line;
    std::vector<std::string> args;
  } cases[] = {
      {"\"C:\\p q\\x.exe\" a b", {"C:\\p q\\x.exe", "a", "b"}},
      {"x \"a b\" c\\d", {"x", "a b", "c\\d"}},
      {"x \"a\\\\\" b", {"x", "a\\", "b"}},
      {"x a\\\"b", {"x", "a\"b"}},
      {"x \"a\"\"b\"", {"x", "a\"b"}},
      {"x \"\"", {"x", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(RuntimeSplit(c.line), c.args) << c.line;
}

}  // namespace
}  // namespace panofetch::testing
