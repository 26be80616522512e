#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

namespace panofetch {
namespace {

using std::string_literals::operator""s;

TEST(EndsConsoleInputTest, OnlyCtrlZAtTheStartOfALineEndsTheInput) {
  const struct {
    std::string line;
    bool ends;
  } cases[] = {
      {"\x1A", true}, {"\x1A\r", true}, {"\x1Ahttp://h/x.html", true},  {"\x1A\x1A", true},
      {"", false},    {" \x1A", false}, {"http://h/x.html\x1A", false}, {"\0\x1A"s, false},
      {"Z", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EndsConsoleInput(c.line), c.ends) << ::testing::PrintToString(c.line);
  }
}

// Ctrl+C at a prompt ends the read with nothing in it, as the end of input
// does; only the error and the control handler tell the two apart.
TEST(ClassifyConsoleReadTest, AnAbortedReadIsNoEndOfInput) {
  const struct {
    bool read;
    std::size_t count;
    bool aborted;
    bool interrupt;
    ConsoleRead outcome;
  } cases[] = {
      {true, 5, false, false, ConsoleRead::kText},
      {true, 1, true, false, ConsoleRead::kText},  // an error left from before counts for nothing
      {true, 0, false, false, ConsoleRead::kEndOfInput},
      {false, 0, false, false, ConsoleRead::kEndOfInput},  // the handle is gone
      {true, 0, true, true, ConsoleRead::kInterrupted},    // Ctrl+C, as Windows reports it
      {false, 0, true, true, ConsoleRead::kInterrupted},
      {true, 0, true, false, ConsoleRead::kAgain},  // Ctrl+C while this process ignores it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyConsoleRead(c.read, c.count, c.aborted, c.interrupt), c.outcome)
        << c.read << " " << c.count << " " << c.aborted << " " << c.interrupt;
  }
}

TEST(WithoutQuickEditTest, OnlyQuickEditGoesAndOnlyWhereItIsOn) {
  const struct {
    std::uint32_t mode;
    std::optional<std::uint32_t> quiet;
  } cases[] = {
      {0x1F7, 0x1B7},    // a classic console's default: processed, line, echo, insert, QuickEdit
      {0x0047, 0x0087},  // QuickEdit reported without the extended flag
      {0x01B7, std::nullopt},  // QuickEdit already off
      {0x0007, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutQuickEdit(c.mode), c.quiet) << c.mode;
}

TEST(RestoredInputModeTest, QuickEditComesBackWithTheFlagThatLetsItCount) {
  const struct {
    std::uint32_t saved;
    std::uint32_t restored;
  } cases[] = {
      {0x01F7, 0x01F7},  // the extended flag reported with QuickEdit
      {0x0047, 0x00C7},  // QuickEdit reported without it
      {0x0007, 0x0007},  // no QuickEdit: the mode as it was
      {0x0087, 0x0087},
  };
  for (const auto& c : cases) EXPECT_EQ(RestoredInputMode(c.saved), c.restored) << c.saved;
}

// Started by a double-click, the program is the only process of a console of
// its own; started from cmd.exe or PowerShell, it shares theirs.
TEST(OwnsConsoleAloneTest, OnlyTheOneProcessOfAConsoleOnBothChannelsOwnsIt) {
  const struct {
    const char* what;
    ConsoleAttachment attachment;
    bool owns;
  } cases[] = {
      {"double-clicked",
       {.processCount = 1,
        .firstProcess = 4242,
        .self = 4242,
        .inputIsConsole = true,
        .errorIsConsole = true},
       true},
      {"under cmd.exe",
       {.processCount = 2,
        .firstProcess = 4242,
        .self = 4242,
        .inputIsConsole = true,
        .errorIsConsole = true},
       false},
      {"under cmd.exe started by wine",
       {.processCount = 3,
        .firstProcess = 100,
        .self = 4242,
        .inputIsConsole = true,
        .errorIsConsole = true},
       false},
      {"another process alone",
       {.processCount = 1,
        .firstProcess = 100,
        .self = 4242,
        .inputIsConsole = true,
        .errorIsConsole = true},
       false},
      {"no console at all",
       {.processCount = 0,
        .firstProcess = 0,
        .self = 4242,
        .inputIsConsole = false,
        .errorIsConsole = false},
       false},
      {"input from a pipe",
       {.processCount = 1,
        .firstProcess = 4242,
        .self = 4242,
        .inputIsConsole = false,
        .errorIsConsole = true},
       false},
      {"standard error to a file",
       {.processCount = 1,
        .firstProcess = 4242,
        .self = 4242,
        .inputIsConsole = true,
        .errorIsConsole = false},
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(OwnsConsoleAlone(c.attachment), c.owns) << c.what;
}

}  // namespace
}  // namespace panofetch
