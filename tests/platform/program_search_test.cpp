#include "platform/program_search.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace panofetch {
namespace {

struct LookupCase {
  const char* label;
  bool windowsRules;
  const char* name;
  const char* path;
  const char* pathExt;
  const char* currentDir;
  std::set<std::string> programs;  // the files that exist and can be run
  // Pairs of different spellings of one file.
  std::set<std::pair<std::string, std::string>> sameFiles;
  const char* found;          // nullptr when the lookup must fail
  const char* errorContains;  // for failures
};

ProgramSearch FakeSearch(const LookupCase& c) {
  ProgramSearch search;
  search.path = c.path;
  search.pathExt = c.pathExt;
  search.currentDir = c.currentDir;
  search.windowsRules = c.windowsRules;
  search.isProgram = [&c](const std::string& file) { return c.programs.count(file) > 0; };
  search.sameFile = [&c](const std::string& a, const std::string& b) {
    return a == b || c.sameFiles.count({a, b}) > 0 || c.sameFiles.count({b, a}) > 0;
  };
  return search;
}

// clang-format off
const LookupCase kLookupCases[] = {
    // POSIX rules.
    {"first folder of PATH wins", false, "sh", "/a:/b", "", "/w", {"/a/sh", "/b/sh"}, {},
     "/a/sh", nullptr},
    {"later folder when earlier lacks it", false, "sh", "/a:/b", "", "/w", {"/b/sh"}, {},
     "/b/sh", nullptr},
    {"trailing slash in a folder", false, "sh", "/a/", "", "/w", {"/a/sh"}, {}, "/a/sh",
     nullptr},
    {"no PATHEXT on POSIX", false, "sh", "/a", "", "/w", {"/a/sh.exe"}, {}, nullptr,
     "cannot find \"sh\" along PATH"},
    {"empty PATH", false, "sh", "", "", "/w", {"/bin/sh"}, {}, nullptr,
     "cannot find \"sh\" along PATH"},
    {"relative folders are passed over", false, "sh", ":.:bin:/b", "", "/w",
     {"sh", "./sh", "bin/sh", "/b/sh"}, {}, "/b/sh", nullptr},
    {"current directory holds another match", false, "sh", "/b", "", "/w", {"/w/sh", "/b/sh"},
     {}, nullptr, "refusing to run \"sh\": \"/w/sh\" in the current directory"},
    {"current directory holds the only match", false, "sh", "/b", "", "/w", {"/w/sh"}, {},
     nullptr, "refusing to run \"sh\""},
    {"current directory is on PATH", false, "sh", "/w", "", "/w", {"/w/sh"}, {}, "/w/sh",
     nullptr},
    {"current directory reached by another spelling", false, "sh", "/link", "", "/w",
     {"/w/sh", "/link/sh"}, {{"/w/sh", "/link/sh"}}, "/link/sh", nullptr},
    {"current directory holds a match further down PATH", false, "sh", "/a:/w", "", "/w",
     {"/a/sh", "/w/sh"}, {}, nullptr, "refusing"},

    // Windows rules.
    {"bare name before extensions", true, "cmd.exe", "C:\\Windows\\System32", ".COM;.EXE;.BAT",
     "C:\\work", {"C:\\Windows\\System32\\cmd.exe", "C:\\Windows\\System32\\cmd.exe.COM"}, {},
     "C:\\Windows\\System32\\cmd.exe", nullptr},
    {"extensions in PATHEXT order", true, "start", "C:\\t", ".COM;.EXE;.BAT", "C:\\work",
     {"C:\\t\\start.BAT", "C:\\t\\start.EXE"}, {}, "C:\\t\\start.EXE", nullptr},
    {"folder order before extension order", true, "start", "C:\\a;C:\\b", ".COM;.EXE;.BAT",
     "C:\\work", {"C:\\b\\start.COM", "C:\\a\\start.BAT"}, {}, "C:\\a\\start.BAT", nullptr},
    {"empty PATHEXT entries are skipped", true, "start", "C:\\t", ";;.EXE;", "C:\\work",
     {"C:\\t\\start.EXE"}, {}, "C:\\t\\start.EXE", nullptr},
    {"quoted folder", true, "start", "\"C:\\Program Files\\T\"", ".EXE", "C:\\work",
     {"C:\\Program Files\\T\\start.EXE"}, {}, "C:\\Program Files\\T\\start.EXE", nullptr},
    {"forward slashes and trailing separator", true, "start", "C:/t/", ".EXE", "C:\\work",
     {"C:/t/start.EXE"}, {}, "C:/t/start.EXE", nullptr},
    {"network share", true, "start", "\\\\srv\\share\\bin", ".EXE", "C:\\work",
     {"\\\\srv\\share\\bin\\start.EXE"}, {}, "\\\\srv\\share\\bin\\start.EXE", nullptr},
    {"relative and drive-relative folders are passed over", true, "start",
     ".;tools;\\tools;C:tools;C:\\b", ".EXE", "C:\\work",
     {".\\start.EXE", "tools\\start.EXE", "\\tools\\start.EXE", "C:tools\\start.EXE",
      "C:\\b\\start.EXE"},
     {}, "C:\\b\\start.EXE", nullptr},
    {"current directory match with an extension", true, "cmd.exe", "C:\\Windows\\System32",
     ".COM;.EXE;.BAT", "C:\\work",
     {"C:\\work\\cmd.exe.BAT", "C:\\Windows\\System32\\cmd.exe"}, {}, nullptr,
     "\"C:\\work\\cmd.exe.BAT\" in the current directory"},
    {"current directory is on PATH, other case", true, "start", "c:\\WORK", ".EXE", "C:\\work",
     {"C:\\work\\start.EXE", "c:\\WORK\\start.EXE"},
     {{"C:\\work\\start.EXE", "c:\\WORK\\start.EXE"}}, "c:\\WORK\\start.EXE", nullptr},
    {"absent everywhere", true, "start", "C:\\a;C:\\b", ".COM;.EXE", "C:\\work", {}, {}, nullptr,
     "cannot find \"start\" along PATH"},
};
// clang-format on

TEST(FindProgramTest, FollowsPathAndNeverTheCurrentDirectory) {
  for (const LookupCase& c : kLookupCases) {
    SCOPED_TRACE(c.label);
    Result<std::string> result = FindProgram(c.name, FakeSearch(c));
    if (c.found != nullptr) {
      EXPECT_TRUE(result.error.ok()) << result.error.message();
      EXPECT_EQ(result.value, c.found);
    } else {
      ASSERT_TRUE(result.error.failed()) << "found " << result.value;
      EXPECT_NE(result.error.message().find(c.errorContains), std::string::npos)
          << result.error.message();
      EXPECT_EQ(result.value, "");
    }
  }
}

}  // namespace
}  // namespace panofetch
