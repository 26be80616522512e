#include "platform/system_message.h"

#include <gtest/gtest.h>

#include <string>

namespace panofetch {
namespace {

TEST(TidySystemMessageTest, DropsTheFullStopAndFillsOrDropsTheInserts) {
  const struct {
    std::string message;
    std::string program;
    std::string tidy;
  } cases[] = {
      {"The system cannot find the file specified.\r\n", "",
       "The system cannot find the file specified"},
      {"系统找不到指定的文件。\r\n", "", "系统找不到指定的文件"},
      {"Access is denied. \r\n", "", "Access is denied"},
      // The program fills the first insert, in any language.
      {"%1 is not a valid Win32 application.\r\n", "\"C:\\t\\start.exe\"",
       "\"C:\\t\\start.exe\" is not a valid Win32 application"},
      {"%1 不是有效的 Win32 应用程序。\r\n", "\"C:\\t\\start.exe\"",
       "\"C:\\t\\start.exe\" 不是有效的 Win32 应用程序"},
      {"Cannot run %1!s! in Win32 mode.\r\n", "\"x.exe\"", "Cannot run \"x.exe\" in Win32 mode"},
      // Without one, an insert goes with the space beside it.
      {"%1 is not a valid Win32 application.\r\n", "", "is not a valid Win32 application"},
      {"The operating system cannot run %1.\r\n", "", "The operating system cannot run"},
      {"操作系统无法运行 %1。\r\n", "", "操作系统无法运行"},
      {"Insert %2 into drive %1.\r\n", "\"x.exe\"", "Insert into drive \"x.exe\""},
      {"Ordinal %12!u! in %1.\r\n", "", "Ordinal in"},
      // A percent sign that starts no insert stays.
      {"Disk 100% full, %0 left.\r\n", "\"x.exe\"", "Disk 100% full, %0 left"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TidySystemMessage(c.message, c.program), c.tidy) << c.message;
  }
}

}  // namespace
}  // namespace panofetch
