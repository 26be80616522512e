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

}  // namespace
}  // namespace panofetch
