// The words of WinHTTP's own errors: the system's message table holds none of
// its codes (12000 to 12999), winhttp.dll's own does, where it has one. Wine
// 8's winhttp.dll carries none (only its type library, registry script and
// version), its wininet.dll one for the same range.
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32_text.h"

namespace panofetch {
namespace {

// The texts below are Wine's and an English Windows's.
TEST(WinHttpErrorTextTest, WinHttpsCodesInItsOwnWordsOrNamedAsItsOwn) {
  const struct {
    DWORD code;
    const char* wine;
    const char* windows;
  } cases[] = {
      {ERROR_WINHTTP_TIMEOUT, "WinHTTP error 12002", "The operation timed out"},
      {ERROR_WINHTTP_INVALID_URL, "WinHTTP error 12005", "The URL is invalid"},
  };
  for (const auto& c : cases) {
    const std::string text = win32::WinHttpErrorText(c.code);
    EXPECT_TRUE(text == c.wine || text == c.windows) << c.code << ": " << text;
    EXPECT_EQ(text.find("system error"), std::string::npos) << c.code << ": " << text;
  }
  // A code of the system's own, from a WinHTTP call, is the system's.
  EXPECT_EQ(win32::WinHttpErrorText(ERROR_NOT_ENOUGH_MEMORY),
            win32::SystemErrorText(ERROR_NOT_ENOUGH_MEMORY));
}

// A module's own message table, where the system's has nothing.
TEST(TableMessageTest, AModulesOwnTableBesideTheSystems) {
  HMODULE wininet = ::LoadLibraryW(L"wininet.dll");
  ASSERT_NE(wininet, nullptr);
  const std::string text = win32::TableMessage(wininet, 12002);
  EXPECT_TRUE(text == "The request has timed out" || text == "The operation timed out") << text;
  EXPECT_EQ(win32::TableMessage(nullptr, 12002), "");
  EXPECT_EQ(win32::TableMessage(wininet, 1), "");  // not in its table
  ::FreeLibrary(wininet);
}

}  // namespace
}  // namespace panofetch
