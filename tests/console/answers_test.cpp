#include "console/answers.h"

#include <gtest/gtest.h>

namespace panofetch {
namespace {

TEST(FirstWordTest, TakesTheFirstWordBetweenAnyWhiteSpace) {
  const struct {
    std::string line;
    std::optional<std::string> word;
  } cases[] = {
      {"", std::nullopt},
      {"   \t ", std::nullopt},
      {"\r", std::nullopt},
      {"https://a/b.html", "https://a/b.html"},
      {"  https://a/b.html  ", "https://a/b.html"},
      {"first second", "first"},
      {"addr\r", "addr"},
      {"addr\xE3\x80\x80more", "addr"},  // U+3000 ideographic space
      {"\xC2\xA0"
       "addr\xC2\x85",
       "addr"},                             // U+00A0 before, U+0085 after
      {"\xE2\x80\xA8x\xE2\x80\xAFy", "x"},  // U+2028 and U+202F
      {"场景\xE2\x80\x83名", "场景"},       // U+2003 em space
      {"\xFF\xFEword", "\xFF\xFEword"},     // stray bytes are part of a word
      // Over-long forms of U+0020 and U+00A0 are no characters, let alone
      // white space: their bytes are part of the word.
      {"a\xC0\xA0"
       "b c",
       "a\xC0\xA0"
       "b"},
      {"a\xE0\x80\xA0"
       "b c",
       "a\xE0\x80\xA0"
       "b"},
      {"a\xC1\x80\xA0 b", "a\xC1\x80\xA0"},
      {"a\xED\xA0\x80 b", "a\xED\xA0\x80"},  // a surrogate, encoded
  };
  for (const auto& c : cases) EXPECT_EQ(FirstWord(c.line), c.word) << "line: " << c.line;
}

TEST(ParseChoiceTest, ReadsTheIntegerAtTheStartOfTheWord) {
  const struct {
    std::string word;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},
      {"3", 3},
      {"+2", 2},
      {"-1", -1},
      {"2abc", 2},
      {"08", 0},  // 8 is no octal digit: the number is the 0
      {"010", 8},
      {"0x2", 2},
      {"0X1f", 31},
      {"0b10", 2},
      {"0B12", 1},
      {"0o17", 15},
      {"-0x10", -16},
      {"1_0", 10},
      {"0x_1", 1},
      {"0_7", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      // Nothing readable: the caller keeps its 0.
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"+", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"1__0", std::nullopt},
      {"0x", std::nullopt},
      {"0b2", std::nullopt},
      {"0x_", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseChoice(c.word), c.value) << "word: " << c.word;
}

}  // namespace
}  // namespace panofetch
