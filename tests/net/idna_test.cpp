// Host names beyond ASCII in their ASCII form, by each build's own rules:
// libidn2's IDNA 2008 with UTS #46's mapping, non-transitional, on Linux, and
// Windows' IdnToAscii on Windows, by IDNA 2003 as Windows 7 and Wine 8 apply
// it (Windows 8 and later follow IDNA 2008 instead, which only a run there
// would show).
#include "net/idna.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/host.h"

namespace panofetch {
namespace {

// What a name comes to: its ASCII form, or the reason it is refused.
struct Outcome {
  std::string ascii;
  std::string refusal;
};
Outcome Ascii(std::string form) { return {std::move(form), ""}; }
Outcome Refused(std::string reason) { return {"", std::move(reason)}; }

TEST(IdnaToAsciiTest, EachBuildsRules) {
  const std::string windowsRefusal = "Windows' IdnToAscii refuses it as an invalid name";
  const std::string longLabel = std::string(59, 'a') + "ü.example";  // 67 letters in ASCII
  const struct {
    std::string name;
    Outcome posix;
    Outcome windows;
  } cases[] = {
      {"例子.测试", Ascii("xn--fsqu00a.xn--0zwm56d"), Ascii("xn--fsqu00a.xn--0zwm56d")},
      {"BÜCHER.example", Ascii("xn--bcher-kva.example"), Ascii("xn--bcher-kva.example")},
      {"viewer.例子", Ascii("viewer.xn--fsqu00a"), Ascii("viewer.xn--fsqu00a")},
      {"xn--fsqu00a.测试", Ascii("xn--fsqu00a.xn--0zwm56d"), Ascii("xn--fsqu00a.xn--0zwm56d")},
      {"例子.测试.", Ascii("xn--fsqu00a.xn--0zwm56d."), Ascii("xn--fsqu00a.xn--0zwm56d.")},
      // The ideographic full stop separates labels; full-width letters are
      // letters.
      {"例子。测试", Ascii("xn--fsqu00a.xn--0zwm56d"), Ascii("xn--fsqu00a.xn--0zwm56d")},
      {"ＡＢＣ.例子", Ascii("abc.xn--fsqu00a"), Ascii("abc.xn--fsqu00a")},
      {"例子_x.测试", Ascii("xn--_x-pt3ck06b.xn--0zwm56d"), Ascii("xn--_x-pt3ck06b.xn--0zwm56d")},
      // Where IDNA 2003 maps what UTS #46 non-transitional keeps: ß, final
      // sigma, the zero-width joiners.
      {"faß.de", Ascii("xn--fa-hia.de"), Ascii("fass.de")},
      {"βόλος.com", Ascii("xn--nxasmm1c.com"), Ascii("xn--nxasmq6b.com")},
      {"\u0dc1\u0dca\u200d\u0dbb\u0dd3.lk", Ascii("xn--10cl1a0b660p.lk"), Ascii("xn--10cl1a0b.lk")},
      {"a\u200cb.example", Refused("string contains a forbidden context-j character"),
       Ascii("ab.example")},
      // What IDNA 2008 refuses and IDNA 2003 allows: symbols, hyphens at the
      // ends of a label.
      {"☃.net", Refused("string contains a disallowed character"), Ascii("xn--n3h.net")},
      {"-例子.测试", Refused("string start/ends with forbidden hyphen"),
       Ascii("xn----lb7ap09a.xn--0zwm56d")},
      {"例子-.测试", Refused("string start/ends with forbidden hyphen"),
       Ascii("xn----kb7ap09a.xn--0zwm56d")},
      // An empty label.
      {"例子..测试", Ascii("xn--fsqu00a..xn--0zwm56d"), Refused(windowsRefusal)},
      // Refused by both: an unassigned code point, a label too long.
      {"a\u0378.example", Refused("string contains a disallowed character"),
       Refused(windowsRefusal)},
      {longLabel, Refused("punycode encoded data will be too large"), Refused(windowsRefusal)},
  };
  const bool windows = ThisHost() == HostKind::kWindows;
  for (const auto& c : cases) {
    const Outcome& expected = windows ? c.windows : c.posix;
    const Result<std::string> got = IdnaToAscii(c.name);
    EXPECT_EQ(got.value, expected.ascii) << c.name;
    EXPECT_EQ(got.error.message(), expected.refusal) << c.name;
  }
}

}  // namespace
}  // namespace panofetch
